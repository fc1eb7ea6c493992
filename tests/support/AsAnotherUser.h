#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#endif

namespace yorsabat::testing {

// While it lives, the file-system checks of the calling thread are made as
// the unprivileged user "nobody" (65534): root ignores file modes, so a test
// of a folder that allows no new files needs another user. Only on Linux and
// only with the right to switch; active() says whether it took effect (skip
// the test otherwise).
class AsAnotherUser
{
public:
    static constexpr unsigned kNobody = 65534;

    AsAnotherUser()
    {
#ifdef Q_OS_LINUX
        m_previousGroup = int(setfsgid(kNobody));
        m_previousUser = int(setfsuid(kNobody));
        // Both calls return the previous value; asking again tells whether it took.
        m_active =
            setfsuid(kNobody) == int(kNobody) && setfsgid(kNobody) == int(kNobody) && m_previousUser != int(kNobody);
#endif
    }
    ~AsAnotherUser()
    {
#ifdef Q_OS_LINUX
        setfsuid(unsigned(m_previousUser));
        setfsgid(unsigned(m_previousGroup));
#endif
    }
    AsAnotherUser(const AsAnotherUser &) = delete;
    AsAnotherUser &operator=(const AsAnotherUser &) = delete;

    bool active() const { return m_active; }

private:
    int m_previousUser = -1;
    int m_previousGroup = -1;
    bool m_active = false;
};

} // namespace yorsabat::testing

#include "xlsx/CNumericScope.h"

#include "core/Error.h"

#include <clocale>
#include <cstring>

namespace yorsabat::xlsx {

#ifdef _WIN32

CNumericScope::CNumericScope()
{
    // msvcrt.dll, which mingw-w64 builds use, has no per-thread locale
    // (_configthreadlocale answers -1 there): the process's number format is
    // switched then, and only when it is not "C" already, as it is from the
    // start unless someone chose another.
    m_previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const std::lconv *conventions = std::localeconv();
    if (conventions && conventions->decimal_point && std::strcmp(conventions->decimal_point, ".") == 0)
        return;
    if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr))
        m_previousNumeric = numeric;
    if (!std::setlocale(LC_NUMERIC, "C")) {
        if (m_previousMode != -1)
            _configthreadlocale(m_previousMode);
        throw Error(QStringLiteral("Cannot switch the number format to the C locale."));
    }
}

CNumericScope::~CNumericScope()
{
    if (!m_previousNumeric.empty())
        std::setlocale(LC_NUMERIC, m_previousNumeric.c_str());
    if (m_previousMode != -1)
        _configthreadlocale(m_previousMode);
}

#else

CNumericScope::CNumericScope()
{
    // Start from the thread's current locale so texts and collation stay as they are.
    locale_t base = duplocale(uselocale(nullptr));
    if (base)
        m_numericC = newlocale(LC_NUMERIC_MASK, "C", base); // consumes base on success
    if (!m_numericC) {
        if (base)
            freelocale(base);
        throw Error(QStringLiteral("Cannot switch the number format to the C locale."));
    }
    m_previous = uselocale(m_numericC);
}

CNumericScope::~CNumericScope()
{
    uselocale(m_previous);
    freelocale(m_numericC);
}

#endif

} // namespace yorsabat::xlsx

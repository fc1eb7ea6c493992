#pragma once

// The few socket pieces the data layer's own network talk needs (the SQL
// Server Browser question, the look at a server's certificate), on POSIX and
// Winsock alike. Only .cpp files of the data layer (and its tests) include it.

#include <QByteArray>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace yorsabat::data::sockets {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
inline void closeSocket(Socket s) { closesocket(s); }
// Winsock is started for as long as one of these lives.
struct SocketLibrary
{
    SocketLibrary()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() { WSACleanup(); }
};
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
inline void closeSocket(Socket s) { ::close(s); }
struct SocketLibrary
{
};
#endif

struct SocketOwner
{
    Socket s = kNoSocket;
    SocketOwner() = default;
    SocketOwner(const SocketOwner &) = delete;
    SocketOwner &operator=(const SocketOwner &) = delete;
    ~SocketOwner()
    {
        if (s != kNoSocket)
            closeSocket(s);
    }
};

struct AddressList
{
    addrinfo *list = nullptr;
    AddressList() = default;
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;
    ~AddressList()
    {
        if (list)
            freeaddrinfo(list);
    }
};

// Waits for the socket to become readable until the deadline; false on timeout.
inline bool waitReadable(Socket s, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
#ifdef _WIN32
        WSAPOLLFD p{s, POLLRDNORM, 0};
        return WSAPoll(&p, 1, int(remaining)) > 0;
#else
        pollfd p{s, POLLIN, 0};
        const int n = ::poll(&p, 1, int(remaining));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
#endif
    }
}

// One address a name resolved to, copied out of the resolver's list.
struct ResolvedAddress
{
    int family = 0;
    int socketType = 0;
    int protocol = 0;
    sockaddr_storage address{};
    int length = 0;
};

inline std::vector<ResolvedAddress> copyAddresses(const addrinfo *list)
{
    std::vector<ResolvedAddress> addresses;
    for (const addrinfo *at = list; at; at = at->ai_next) {
        if (!at->ai_addr || at->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress address;
        address.family = at->ai_family;
        address.socketType = at->ai_socktype;
        address.protocol = at->ai_protocol;
        std::memcpy(&address.address, at->ai_addr, at->ai_addrlen);
        address.length = int(at->ai_addrlen);
        addresses.push_back(address);
    }
    return addresses;
}

// The addresses of host and port, all of them, known by the deadline. A name
// that needs the resolver is looked up on a thread of its own, left to finish
// alone when the deadline comes first (getaddrinfo cannot be interrupted);
// an address written as numbers is read at once. Empty: unknown, or no
// answer in time.
inline std::vector<ResolvedAddress> resolveWithin(const QByteArray &host, const QByteArray &service, int socketType,
                                                  const QDeadlineTimer &deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_flags = AI_NUMERICHOST;
    {
        AddressList numeric;
        if (getaddrinfo(host.constData(), service.constData(), &hints, &numeric.list) == 0)
            return copyAddresses(numeric.list);
    }

    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::vector<ResolvedAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service, socketType] {
            [[maybe_unused]] SocketLibrary library;
            addrinfo anyFamily{};
            anyFamily.ai_family = AF_UNSPEC;
            anyFamily.ai_socktype = socketType;
            AddressList found;
            std::vector<ResolvedAddress> addresses;
            if (getaddrinfo(host.constData(), service.constData(), &anyFamily, &found.list) == 0)
                addresses = copyAddresses(found.list);
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->addresses = std::move(addresses);
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return {}; // no thread to be had
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (deadline.isForever())
        lookup->finished.wait(lock, [&] { return lookup->done; });
    else
        lookup->finished.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)),
                                  [&] { return lookup->done; });
    return lookup->done ? std::move(lookup->addresses) : std::vector<ResolvedAddress>{};
}

inline bool setBlocking(Socket s, bool blocking)
{
#ifdef _WIN32
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
#else
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
#endif
}

// Connects to one address, waiting no longer than the deadline; the socket
// comes back blocking, or kNoSocket.
inline Socket connectOne(const ResolvedAddress &to, const QDeadlineTimer &deadline)
{
    SocketOwner socket;
    socket.s = ::socket(to.family, to.socketType, to.protocol);
    if (socket.s == kNoSocket || !setBlocking(socket.s, false))
        return kNoSocket;
    if (::connect(socket.s, reinterpret_cast<const sockaddr *>(&to.address), to.length) != 0) {
#ifdef _WIN32
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return kNoSocket;
        // select, not WSAPoll: older Windows' WSAPoll never reports a refused connect.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return kNoSocket;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket.s, &writable);
        FD_SET(socket.s, &failed);
        timeval wait{long(remaining / 1000), long((remaining % 1000) * 1000)};
        const int n = ::select(0, nullptr, &writable, &failed, remaining < 0 ? nullptr : &wait);
        if (n <= 0 || FD_ISSET(socket.s, &failed))
            return kNoSocket;
#else
        if (errno != EINPROGRESS)
            return kNoSocket;
        for (;;) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining == 0)
                return kNoSocket;
            pollfd p{socket.s, POLLOUT, 0};
            const int n = ::poll(&p, 1, remaining < 0 ? -1 : int(std::min<qint64>(remaining, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return kNoSocket;
            break;
        }
#endif
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(socket.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0 || error != 0)
            return kNoSocket;
    }
    if (!setBlocking(socket.s, true))
        return kNoSocket;
    const Socket connected = socket.s;
    socket.s = kNoSocket;
    return connected;
}

// A connection to the first of the addresses that takes one by the deadline,
// or kNoSocket: each tried in turn, given an even share of the time left so
// that one that never answers does not take it all from the next.
inline Socket connectToAny(const std::vector<ResolvedAddress> &addresses, const QDeadlineTimer &deadline)
{
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            break;
        const qint64 left = qint64(addresses.size() - i);
        const QDeadlineTimer attempt =
            remaining < 0 || left == 1 ? deadline : QDeadlineTimer(std::max<qint64>(remaining / left, 1));
        const Socket s = connectOne(addresses[i], attempt);
        if (s != kNoSocket)
            return s;
    }
    return kNoSocket;
}

// A TCP connection to host and port made by the deadline, or kNoSocket: the
// name resolved within it, then every address it has tried in turn.
inline Socket connectWithin(const QString &host, int port, const QDeadlineTimer &deadline)
{
    return connectToAny(resolveWithin(host.toUtf8(), QByteArray::number(port), SOCK_STREAM, deadline), deadline);
}

} // namespace yorsabat::data::sockets

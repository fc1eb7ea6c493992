#pragma once

// The few socket pieces the data layer's own network talk needs (the SQL
// Server Browser question, the look at a server's certificate), on POSIX and
// Winsock alike. Only .cpp files of the data layer include it.

#include <QDeadlineTimer>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace yorsabat::server::sockets {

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

} // namespace yorsabat::server::sockets

/*
 * Asks the SQL Server Browser over UDP for a named instance's TCP port. resolveInstancePort
 * resolves the host, sends one request on a connected socket and waits under a single deadline,
 * and parseBrowserAnswer picks the instance's tcp item out of the reply. Silence, an answer
 * without the instance, and an instance without TCP each raise a different error.
 */
#include "data/BrowserResolver.h"

#include "core/Error.h"
#include "data/ClientSockets.h"

#include <QDeadlineTimer>
#include <QStringList>

namespace yorsabat::data {

using namespace sockets;

namespace {

constexpr char kClientUnicastInstance = 0x04;
constexpr unsigned char kServerResponse = 0x05;

} // namespace

int sqlBrowserPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("YORSABAT_BROWSER_PORT", &ok);
    // An unset, non-numeric or out-of-range value falls back to 1434; for example 0 or 70000 both
    // give 1434.
    return ok && port > 0 && port < 65536 ? port : 1434;
}

int parseBrowserAnswer(const QByteArray &answer, const QString &instance)
{
    if (answer.size() < 3 || static_cast<unsigned char>(answer[0]) != kServerResponse)
        return -1;
    // The payload length is little-endian in bytes 1 and 2: for example 0x2A then 0x01 gives 298.
    // mid keeps fewer bytes when the datagram is shorter than that.
    const int size = static_cast<unsigned char>(answer[1]) | (static_cast<unsigned char>(answer[2]) << 8);
    const QByteArray data = answer.mid(3, size);
    // "ServerName;H;InstanceName;VEZ;IsClustered;No;Version;16.0;tcp;1433;;" per instance, ";;" between them.
    const QString text = QString::fromLocal8Bit(data);
    for (const QString &record : text.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QStringList items = record.split(u';');
        QString name;
        int port = 0;
        // Items alternate key and value; a trailing odd item has no value and is ignored.
        for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
            const QString &key = items[i];
            if (key.compare(QLatin1StringView("InstanceName"), Qt::CaseInsensitive) == 0)
                name = items[i + 1];
            else if (key.compare(QLatin1StringView("tcp"), Qt::CaseInsensitive) == 0)
                port = items[i + 1].toInt();
        }
        // The first record whose name matches decides; a match with no tcp item, or with a port
        // out of range, gives 0.
        if (name.compare(instance, Qt::CaseInsensitive) == 0)
            return port > 0 && port < 65536 ? port : 0;
    }
    return -1;
}

int resolveInstancePort(const QString &host, const QString &instance, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const int browserPort = sqlBrowserPort();
    const QString noAnswer =
        QStringLiteral("The SQL Server Browser on %1 did not answer for instance '%2' within %3 ms")
            .arg(host, instance)
            .arg(timeoutMs);
    [[maybe_unused]] SocketLibrary library;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    AddressList addresses;
    const QByteArray hostName = host.toUtf8();
    const QByteArray service = QByteArray::number(browserPort);
    if (getaddrinfo(hostName.constData(), service.constData(), &hints, &addresses.list) != 0 || !addresses.list)
        throw Error(QStringLiteral("Unknown server name '%1'").arg(host));

    SocketOwner socket;
    socket.s = ::socket(addresses.list->ai_family, addresses.list->ai_socktype, addresses.list->ai_protocol);
    if (socket.s == kNoSocket)
        throw Error(noAnswer);
    // Connected, so that only the Browser's answer arrives and a closed port shows at once.
    if (::connect(socket.s, addresses.list->ai_addr, int(addresses.list->ai_addrlen)) != 0)
        throw Error(noAnswer);

    // The request is the type byte, the instance name in the local encoding cut to 32 bytes, and a
    // terminating zero.
    QByteArray request(1, kClientUnicastInstance);
    request += instance.toLocal8Bit().left(32);
    request += '\0';
    if (::send(socket.s, request.constData(), int(request.size()), 0) != request.size())
        throw Error(noAnswer);

    char buffer[65536];
    // Every wait counts against the one deadline set at the start, so stray datagrams cannot
    // stretch the total wait.
    while (waitReadable(socket.s, deadline)) {
        const auto received = ::recv(socket.s, buffer, sizeof buffer, 0);
        if (received < 0) {
#ifndef _WIN32
            if (errno == EINTR || errno == EAGAIN)
                continue;
#endif
            break; // port unreachable: nobody listens there
        }
        if (received < 3 || static_cast<unsigned char>(buffer[0]) != kServerResponse)
            continue; // not an answer to us
        // Any well-formed answer ends the loop: either a port is returned or one of two errors is
        // raised.
        const int port = parseBrowserAnswer(QByteArray(buffer, int(received)), instance);
        if (port > 0)
            return port;
        if (port == 0)
            throw Error(QStringLiteral("Instance '%1' on %2 does not accept TCP connections").arg(instance, host));
        // An answer that does not name the instance: it is not there.
        throw Error(QStringLiteral("Instance '%1' was not found on %2").arg(instance, host));
    }
    // Reached on timeout or when recv fails.
    throw Error(noAnswer);
}

} // namespace yorsabat::data

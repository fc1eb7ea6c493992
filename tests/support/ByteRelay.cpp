#include "tests/support/ByteRelay.h"

#include "standin/Net.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace yorsabat::testing {

namespace net = yorsabat::standin::net;

struct ByteRelay::Private
{
    quint16 target = 0;
    net::Socket listener;
    // Stays 0 unless listening succeeded; isListening() tests exactly this.
    quint16 port = 0;
    // Read by acceptLoop each round, so the 50 ms wait below bounds how long the destructor waits
    // for it to notice.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex; // guards what follows
    QByteArray up, down;
    // Kept so the destructor can shut down connections whose pumps are blocked in a receive.
    std::vector<std::shared_ptr<net::Socket>> sockets;
    std::vector<std::thread> pumps;

    // Copies one direction until it ends, then ends the other one too.
    void pump(std::shared_ptr<net::Socket> from, std::shared_ptr<net::Socket> to, bool clientToServer)
    {
        char buffer[16384];
        for (;;) {
            const long got = from->receiveSomeRaw(buffer, sizeof buffer);
            if (got <= 0)
                break;
            {
                std::lock_guard<std::mutex> lock(mutex);
                (clientToServer ? up : down).append(buffer, int(got));
            }
            if (!to->writeAllRaw(buffer, std::size_t(got)))
                break;
        }
        // Shutting both sockets down wakes the opposite pump, so a connection's two pumps end
        // together.
        from->shutdownBoth();
        to->shutdownBoth();
    }

    void acceptLoop()
    {
        net::Peer server;
        net::makePeer("127.0.0.1", target, server);
        while (!stopping) {
            if (listener.waitReadable(50) != 1)
                continue;
            net::Socket accepted;
            if (!net::acceptOne(listener, accepted))
                continue;
            auto client = std::make_shared<net::Socket>(std::move(accepted));
            auto upstream = std::make_shared<net::Socket>();
            if (!net::connectTcp(server, *upstream))
                continue; // the client sees its connection closed
            std::lock_guard<std::mutex> lock(mutex);
            sockets.push_back(client);
            sockets.push_back(upstream);
            // Each pump holds shared_ptrs to both sockets, so a socket lives as long as any pump
            // or the list still uses it.
            pumps.emplace_back([this, client, upstream] { pump(client, upstream, true); });
            pumps.emplace_back([this, client, upstream] { pump(upstream, client, false); });
        }
    }
};

ByteRelay::ByteRelay(quint16 targetPort) : d(std::make_unique<Private>())
{
    net::startup();
    d->target = targetPort;
    std::string error;
    std::uint16_t bound = 0;
    // On failure no thread starts and port stays 0, which isListening() reports.
    if (net::listenTcp("127.0.0.1", 0, d->listener, bound, error)) {
        d->port = bound;
        d->acceptor = std::thread([this] { d->acceptLoop(); });
    }
}

ByteRelay::~ByteRelay()
{
    d->stopping = true;
    // The acceptor is joined before the lock is taken, so no pumps are added after the list is
    // swapped out below.
    if (d->acceptor.joinable())
        d->acceptor.join();
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (auto &socket : d->sockets)
            socket->shutdownBoth();
        // Pumps are joined outside the lock because a pump takes the mutex to record bytes;
        // joining under it could wait forever.
        pumps.swap(d->pumps);
    }
    for (auto &pump : pumps)
        pump.join();
}

bool ByteRelay::isListening() const { return d->port != 0; }

quint16 ByteRelay::port() const { return d->port; }

QByteArray ByteRelay::clientToServer() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The copy is taken under the lock, so a test may read while connections still run.
    return d->up;
}

QByteArray ByteRelay::serverToClient() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->down;
}

} // namespace yorsabat::testing

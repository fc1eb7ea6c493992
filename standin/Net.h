#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A small socket layer: blocking TCP streams and a UDP endpoint, POSIX or Winsock.
namespace yorsabat::standin::net {

#ifdef _WIN32
using Handle = std::uintptr_t;
#else
using Handle = int;
#endif

bool startup(); // Winsock initialisation; a no-op elsewhere

// Something the stream passes through once it is set up, such as TLS: reads
// and writes then go through it instead of straight to the socket.
class Layer
{
public:
    virtual ~Layer() = default;
    virtual bool readExact(void *buffer, std::size_t n) = 0;
    virtual bool writeAll(const void *buffer, std::size_t n) = 0;
    // Bytes already taken off the socket and waiting to be read.
    virtual bool hasBuffered() const = 0;
};

class Socket
{
public:
    Socket() = default;
    explicit Socket(Handle h) : m_handle(h), m_open(true) {}
    ~Socket();
    Socket(Socket &&other) noexcept;
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // From now on reads and writes pass through the layer; nullptr: straight again.
    void setLayer(std::unique_ptr<Layer> layer) { m_layer = std::move(layer); }
    bool hasLayer() const { return m_layer != nullptr; }

    bool isOpen() const { return m_open; }
    Handle handle() const { return m_handle; }
    void close();
    void shutdownBoth(); // wakes a thread blocked in receive

    // Reads exactly n bytes; false on end of stream or error.
    bool readExact(void *buffer, std::size_t n);
    bool writeAll(const void *buffer, std::size_t n);
    // Waits until data can be read; -1 error, 0 timeout, 1 readable.
    int waitReadable(int timeoutMs) const;
    // The same on the bare socket, below any layer.
    bool readExactRaw(void *buffer, std::size_t n);
    // What has arrived, up to cap bytes (waits for at least one); 0 at the end, -1 on error.
    long receiveSomeRaw(void *buffer, std::size_t cap);
    bool writeAllRaw(const void *buffer, std::size_t n);

private:
    Handle m_handle = 0;
    bool m_open = false;
    std::unique_ptr<Layer> m_layer;
};

// Listening TCP socket on addr:port (port 0: any free port).
bool listenTcp(const std::string &address, std::uint16_t port, Socket &out, std::uint16_t &boundPort,
               std::string &error);
// Accepts one connection; false if none is pending or on error.
bool acceptOne(Socket &listener, Socket &out);

bool bindUdp(const std::string &address, std::uint16_t port, Socket &out, std::uint16_t &boundPort, std::string &error);
// Receives one datagram (up to cap bytes); returns its size, -1 on error. from holds the sender.
struct Peer
{
    unsigned char storage[128];
    int length = 0;
};
// Connects a TCP stream to an address made by makePeer.
bool connectTcp(const Peer &to, Socket &out);
bool makePeer(const std::string &address, std::uint16_t port, Peer &out);
long receiveFrom(Socket &s, void *buffer, std::size_t cap, Peer &from);
bool sendTo(Socket &s, const void *buffer, std::size_t n, const Peer &to);

std::string lastErrorText();

} // namespace yorsabat::standin::net

#pragma once

#include <QByteArray>

#include <memory>

namespace yorsabat::testing {

// A TCP relay on 127.0.0.1 between a client and a server: every connection
// made to port() is passed on to the target port, and the bytes that cross,
// each way, are kept for the test to look through.
class ByteRelay
{
public:
    explicit ByteRelay(quint16 targetPort);
    ~ByteRelay(); // closes every connection
    ByteRelay(const ByteRelay &) = delete;
    ByteRelay &operator=(const ByteRelay &) = delete;

    bool isListening() const;
    quint16 port() const;
    QByteArray clientToServer() const; // all connections, one after another
    QByteArray serverToClient() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yorsabat::testing

#pragma once

#include "Net.h"

#include <memory>
#include <string>

namespace yorsabat::standin {

// The server's side of TLS as SQL Server speaks it: the handshake travels
// inside PRELOGIN packets, after it TLS records flow on the socket itself.
// Only TLS 1.2 and below, as SQL Server offers them to TDS 7.x clients.
class TlsContext
{
public:
    // Loads a PEM certificate (chain) and its private key; nullptr with error text.
    static std::shared_ptr<TlsContext> load(const std::string &certificateFile, const std::string &keyFile,
                                            std::string &error);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    void *nativeContext() const { return m_ctx; }

private:
    TlsContext() = default;
    void *m_ctx = nullptr; // SSL_CTX
};

// One connection's TLS session.
class TlsHandshake
{
public:
    explicit TlsHandshake(std::shared_ptr<TlsContext> context);
    ~TlsHandshake();
    TlsHandshake(const TlsHandshake &) = delete;
    TlsHandshake &operator=(const TlsHandshake &) = delete;

    // Feeds the payload of one PRELOGIN message from the client; out receives
    // what goes back in PRELOGIN packets. False with error text when the
    // handshake failed.
    bool step(const std::string &in, std::string &out, std::string &error);
    bool finished() const;

    // After the handshake: a layer that encrypts what goes over the socket.
    // The handshake object is spent afterwards.
    std::unique_ptr<net::Layer> intoLayer(net::Socket &socket);

private:
    std::shared_ptr<TlsContext> m_context;
    void *m_ssl = nullptr; // SSL
    void *m_in = nullptr;  // BIO the client's handshake bytes are written to
    void *m_out = nullptr; // BIO the server's handshake bytes are read from
};

} // namespace yorsabat::standin

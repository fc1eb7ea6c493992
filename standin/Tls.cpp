/*
 * Serves the server side of a TLS 1.2 session whose handshake is carried inside PRELOGIN packets
 * before the records move onto the raw socket. TlsContext::load builds one shared OpenSSL context
 * from a PEM certificate chain and key. Each TlsHandshake gets its own SSL object wired to two
 * memory BIOs: step pushes the client's bytes in and pulls the server's reply out, repeated until
 * finished() holds. intoLayer then rewires that same SSL object to the socket and hands it to a
 * TlsLayer, which owns it from then on.
 */
#include "Tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#ifndef _WIN32
#include <cerrno>
#endif

namespace yorsabat::standin {

namespace {

// Drains the thread's OpenSSL error queue into one text, so a later failure does not report stale
// entries.
std::string openSslErrors()
{
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("unknown TLS error") : text;
}

// TLS records straight on the socket, once the handshake is done.
class TlsLayer : public net::Layer
{
public:
    explicit TlsLayer(SSL *ssl) : m_ssl(ssl) {}
    ~TlsLayer() override { SSL_free(m_ssl); } // no close_notify: SQL Server's clients send none either

    bool readExact(void *buffer, std::size_t n) override
    {
        auto *p = static_cast<unsigned char *>(buffer);
        // SSL_read_ex may deliver fewer bytes than asked, so the loop continues until all n have
        // arrived or a non-retryable error occurs.
        while (n > 0) {
            std::size_t got = 0;
            if (SSL_read_ex(m_ssl, p, n, &got) != 1) {
                if (retry(0))
                    continue;
                return false;
            }
            p += got;
            n -= got;
        }
        return true;
    }

    bool writeAll(const void *buffer, std::size_t n) override
    {
        auto *p = static_cast<const unsigned char *>(buffer);
        while (n > 0) {
            std::size_t sent = 0;
            if (SSL_write_ex(m_ssl, p, n, &sent) != 1) {
                if (retry(0))
                    continue;
                return false;
            }
            p += sent;
            n -= sent;
        }
        return true;
    }

    // Decrypted bytes already held inside OpenSSL do not show on the socket, so a wait on the
    // socket alone would miss them.
    bool hasBuffered() const override { return SSL_pending(m_ssl) > 0; }

private:
    // After a failed read or write: true when it is worth trying again.
    bool retry(int rc)
    {
        // Reads the reason for the call that just failed; the queue is then cleared so these
        // entries do not leak into a later openSslErrors text.
        const int error = SSL_get_error(m_ssl, rc);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return true;
#ifndef _WIN32
        // A system call interrupted by a signal is retried; any other system error ends the
        // transfer.
        return error == SSL_ERROR_SYSCALL && errno == EINTR;
#else
        return false;
#endif
    }
    SSL *m_ssl;
};

} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const std::string &certificateFile, const std::string &keyFile,
                                             std::string &error)
{
    // The wrapper is made first so that, once m_ctx is set, every early return frees the context
    // through the destructor.
    std::shared_ptr<TlsContext> context(new TlsContext);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "cannot create a TLS context: " + openSslErrors();
        return nullptr;
    }
    context->m_ctx = ctx;
    // Minimum and maximum are both pinned to TLS 1.2, so no other version is negotiated.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // No session tickets: nothing may follow the server's last handshake
    // message, as the client may drop TLS right after the login.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // With no session cache, each connection performs a full handshake.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1) {
        error = "cannot read the certificate " + certificateFile + ": " + openSslErrors();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot read the private key " + keyFile + ": " + openSslErrors();
        return nullptr;
    }
    // Refuses a key that does not match the certificate's public key.
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the private key " + keyFile + " does not belong to the certificate " + certificateFile;
        return nullptr;
    }
    return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(static_cast<SSL_CTX *>(m_ctx)); }

TlsHandshake::TlsHandshake(std::shared_ptr<TlsContext> context) : m_context(std::move(context))
{
    // Memory BIOs instead of the socket, because the handshake bytes arrive and leave wrapped in
    // PRELOGIN payloads that the caller unwraps and wraps.
    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(m_context->nativeContext()));
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out); // the session owns both
    SSL_set_accept_state(ssl);
    m_ssl = ssl;
    m_in = in;
    m_out = out;
}

TlsHandshake::~TlsHandshake()
{
    if (m_ssl)
        SSL_free(static_cast<SSL *>(m_ssl));
}

bool TlsHandshake::step(const std::string &in, std::string &out, std::string &error)
{
    auto *ssl = static_cast<SSL *>(m_ssl);
    out.clear();
    if (!in.empty()
        && BIO_write(static_cast<BIO *>(m_in), in.data(), static_cast<int>(in.size())) != static_cast<int>(in.size())) {
        error = "TLS: cannot buffer the client's handshake";
        return false;
    }
    int rc = SSL_do_handshake(ssl);
    // Waiting for more client bytes is no failure: the caller sends out and calls step again with
    // the client's next message.
    bool ok = rc == 1 || SSL_get_error(ssl, rc) == SSL_ERROR_WANT_READ;
    // Whatever the server has to say goes back, an alert included.
    char buffer[4096];
    int n;
    // Drained even when the handshake failed, so an alert still reaches the client.
    while ((n = BIO_read(static_cast<BIO *>(m_out), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    if (!ok)
        error = "TLS handshake failed: " + openSslErrors();
    return ok;
}

bool TlsHandshake::finished() const { return m_ssl && SSL_is_init_finished(static_cast<SSL *>(m_ssl)); }

std::unique_ptr<net::Layer> TlsHandshake::intoLayer(net::Socket &socket)
{
    auto *ssl = static_cast<SSL *>(m_ssl);
    // Clearing m_ssl hands ownership to the TlsLayer; the destructor then frees nothing and
    // finished() reports false.
    m_ssl = nullptr;
    // BIO_NOCLOSE leaves closing the socket to its owner; the same BIO serves both reads and
    // writes.
    BIO *bio = BIO_new_socket(static_cast<int>(socket.handle()), BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio); // frees the memory BIOs
    return std::make_unique<TlsLayer>(ssl);
}

} // namespace yorsabat::standin

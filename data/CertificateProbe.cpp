/*
 * Probes a SQL Server's TLS certificate without logging in. It connects within one deadline and
 * sends a PRELOGIN that asks for encryption. When the server agrees, it runs an OpenSSL handshake
 * through memory BIOs, and Link carries the records wrapped in PRELOGIN packets. Verification is
 * off during the handshake; the chain and the name are judged afterwards, so each failure maps to
 * its own verdict. Without OpenSSL, and on any network failure before the handshake, the verdict
 * is Unknown.
 */
#include "data/CertificateProbe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>

#if YORSABAT_HAVE_OPENSSL
#include "data/ClientSockets.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#endif

namespace yorsabat::data {

#if !YORSABAT_HAVE_OPENSSL

CertificateVerdict probeServerCertificate(const QString &, int, const QString &, const QString &, int) { return {}; }

#else

using namespace sockets;

namespace {

constexpr unsigned char kPrelogin = 0x12;
constexpr unsigned char kEncryptOn = 0x01, kEncryptNotSupported = 0x02;

// A TDS link to the server with a deadline for everything it reads.
struct Link
{
    SocketOwner socket;
    QDeadlineTimer deadline;

    // Loops until n bytes have arrived; it returns false on timeout, on error or when the peer
    // closes, leaving the buffer partly filled.
    bool readExact(char *buffer, int n)
    {
        while (n > 0) {
            if (!waitReadable(socket.s, deadline))
                return false;
            const auto got = ::recv(socket.s, buffer, n, 0);
            if (got <= 0)
                return false;
            buffer += got;
            n -= int(got);
        }
        return true;
    }

    // One message of PRELOGIN packets.
    bool send(const QByteArray &payload)
    {
        QByteArray packets;
        int id = 1;
        // The at == 0 test lets an empty payload still go out as one final packet holding only its
        // header.
        for (qsizetype at = 0; at < payload.size() || at == 0; ++id) {
            // Each packet carries at most 4088 payload bytes after its 8-byte header. For example,
            // 5000 bytes become packets of 4096 and 920 bytes, with ids 1 and 2, and only the
            // second is marked last.
            const qsizetype chunk = std::min<qsizetype>(4096 - 8, payload.size() - at);
            const qsizetype length = chunk + 8;
            const bool last = at + chunk >= payload.size();
            // The header holds the type, the status (1 on the last packet), the big-endian total
            // length, two zero bytes, the packet id and a zero byte.
            const char header[8] = {
                char(kPrelogin), char(last ? 1 : 0), char(length >> 8), char(length & 0xFF), 0, 0, char(id), 0};
            packets.append(header, 8).append(payload.mid(at, chunk));
            at += chunk;
            if (last)
                break;
        }
        return ::send(socket.s, packets.constData(), int(packets.size()), 0) == packets.size();
    }

    // One message from the server: its packets' payloads up to the last one.
    bool receive(QByteArray &payload)
    {
        payload.clear();
        for (;;) {
            char header[8];
            if (!readExact(header, 8))
                return false;
            // The length is big-endian and includes the 8-byte header; a value below 8 leaves the
            // stream unusable.
            const int length = (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
            if (length < 8)
                return false;
            const qsizetype at = payload.size();
            payload.resize(at + length - 8);
            if (!readExact(payload.data() + at, length - 8))
                return false;
            // Status bit 0 marks the message's last packet; the payloads of earlier packets are
            // joined in front of it.
            if (header[1] & 0x01)
                return true;
        }
    }
};

bool isIpAddress(const QString &name)
{
    unsigned char address[16];
    const QByteArray text = name.toUtf8();
    return inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
}

QByteArray preloginAskingForEncryption()
{
    // VERSION, ENCRYPTION (on), INSTOPT, THREADID, terminator.
    QByteArray head, data;
    auto option = [&](char token, const QByteArray &value) {
        // Offsets count from the start of the message. Four 5-byte head entries plus the 0xFF
        // terminator make 21, so VERSION's value starts at 21 and ENCRYPTION's at 27.
        const int offset = 4 * 5 + 1 + int(data.size());
        head += token;
        head += char(offset >> 8);
        head += char(offset & 0xFF);
        head += char(value.size() >> 8);
        head += char(value.size() & 0xFF);
        data += value;
    };
    option(0, QByteArray("\x10\x00\x00\x00\x00\x00", 6));
    option(1, QByteArray(1, char(kEncryptOn)));
    option(2, QByteArray(1, '\0'));
    option(3, QByteArray(4, '\0'));
    head += char(0xFF);
    return head + data;
}

int encryptionOption(const QByteArray &answer)
{
    // Walks the 5-byte entries until the 0xFF terminator, or until too few bytes remain. The
    // answer is the low four bits of the ENCRYPTION entry's first value byte.
    for (qsizetype i = 0; i + 5 <= answer.size() && static_cast<unsigned char>(answer[i]) != 0xFF; i += 5) {
        const int offset = (static_cast<unsigned char>(answer[i + 1]) << 8) | static_cast<unsigned char>(answer[i + 2]);
        const int length = (static_cast<unsigned char>(answer[i + 3]) << 8) | static_cast<unsigned char>(answer[i + 4]);
        if (answer[i] == 1 && length >= 1 && offset < answer.size())
            return static_cast<unsigned char>(answer[offset]) & 0x0F;
    }
    // A missing or unusable ENCRYPTION entry counts as the server not supporting encryption.
    return kEncryptNotSupported;
}

QString openSslErrors()
{
    QStringList texts;
    // Drains this thread's OpenSSL error queue, oldest first; the result is empty when the queue
    // is empty.
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts << QString::fromUtf8(buffer);
    }
    return texts.join(QStringLiteral("; "));
}

// The names a certificate is good for: its DNS and IP alternative names, else its common name.
QString certificateNames(X509 *certificate)
{
    QStringList names;
    auto *alternatives =
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            names << QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(name->d.dNSName)),
                                       ASN1_STRING_length(name->d.dNSName));
        } else if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
            const unsigned char *ip = ASN1_STRING_get0_data(name->d.iPAddress);
            names << QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (names.isEmpty()) {
        char common[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common) > 0)
            names << QString::fromUtf8(common);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

CertificateVerdict probeServerCertificate(const QString &host, int port, const QString &expectedName,
                                          const QString &trustedFile, int timeoutMs)
{
    [[maybe_unused]] SocketLibrary library;
    Link link;
    link.deadline = QDeadlineTimer(timeoutMs);

    // The deadline holds for the name's lookup and the connect too: a server
    // whose backlog is full would otherwise keep this waiting for minutes.
    link.socket.s = connectWithin(host, port, link.deadline);
    // A failed lookup or connect gives Unknown, since no server answered.
    if (link.socket.s == kNoSocket)
        return {};

    QByteArray answer;
    // A server that does not answer the PRELOGIN also leaves the verdict Unknown.
    if (!link.send(preloginAskingForEncryption()) || !link.receive(answer))
        return {};
    if (encryptionOption(answer) == kEncryptNotSupported)
        return {CertificateVerdict::NoEncryption, {}};

    // The queue is cleared first so that openSslErrors reports only this handshake's reasons.
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return {};
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr); // judged below, after the handshake
    // The literal "system" picks OpenSSL's default trust store; any other text is taken as a file
    // path in the local encoding.
    if (trustedFile == u"system")
        SSL_CTX_set_default_verify_paths(context.get());
    else
        SSL_CTX_load_verify_locations(context.get(), trustedFile.toLocal8Bit().constData(), nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    // From here ssl owns both memory BIOs and frees them with itself. The loop below copies TLS
    // records out of out and into in, so that they can travel inside PRELOGIN packets.
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_connect_state(ssl.get());
    // SNI is sent only for names; an IP address is never put there.
    if (!isIpAddress(expectedName))
        SSL_set_tlsext_host_name(ssl.get(), expectedName.toUtf8().constData());

    // Each round advances the handshake one step, flushes whatever records it produced, and, when
    // OpenSSL wants more input, feeds in one server message.
    for (;;) {
        const int rc = SSL_do_handshake(ssl.get());
        QByteArray outgoing;
        char buffer[4096];
        int n;
        while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
            outgoing.append(buffer, n);
        if (!outgoing.isEmpty() && !link.send(outgoing))
            return {CertificateVerdict::HandshakeFailed, openSslErrors()};
        // Success is tested only after flushing, so that the final flight still reaches the
        // server.
        if (rc == 1)
            break;
        if (SSL_get_error(ssl.get(), rc) != SSL_ERROR_WANT_READ)
            return {CertificateVerdict::HandshakeFailed, openSslErrors()};
        QByteArray incoming;
        if (!link.receive(incoming))
            return {CertificateVerdict::HandshakeFailed, QStringLiteral("the server ended the handshake")};
        BIO_write(in, incoming.constData(), int(incoming.size()));
    }

    // With SSL_VERIFY_NONE the handshake completes even for a bad chain, but the verification
    // result is still recorded and is read here.
    const long verified = SSL_get_verify_result(ssl.get());
    if (verified != X509_V_OK)
        return {CertificateVerdict::Untrusted, QString::fromUtf8(X509_verify_cert_error_string(verified))};
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(ssl.get()), X509_free);
    if (!certificate)
        return {CertificateVerdict::HandshakeFailed, QStringLiteral("no certificate")};
    const QByteArray name = expectedName.toUtf8();
    const bool matches =
        isIpAddress(expectedName)
            ? X509_check_ip_asc(certificate.get(), name.constData(), 0) == 1
            : X509_check_host(certificate.get(), name.constData(), size_t(name.size()), 0, nullptr) == 1;
    if (!matches)
        return {CertificateVerdict::WrongName, certificateNames(certificate.get())};
    return {CertificateVerdict::Valid, {}};
}

#endif

} // namespace yorsabat::data

#pragma once

#include <QString>

namespace yorsabat::data {

// What a server shows of its encryption before any login: it asks for
// encryption in PRELOGIN, goes through the TLS handshake and looks at the
// certificate, then leaves. No user name or password is ever sent. Used to say
// why a connect that had to encrypt everything failed.
struct CertificateVerdict
{
    enum Kind {
        Unknown,      // no answer, or built without TLS support
        NoEncryption, // the server cannot encrypt
        HandshakeFailed,
        Untrusted, // not signed by a trusted authority
        WrongName, // trusted, but for another name
        Valid,
    };
    Kind kind = Unknown;
    QString detail; // the TLS library's reason, or the names the certificate carries
};

// host and port of the server; expectedName: the name the certificate must
// carry; trustedFile: a PEM file of trusted certificates, or "system".
CertificateVerdict probeServerCertificate(const QString &host, int port, const QString &expectedName,
                                          const QString &trustedFile, int timeoutMs);

} // namespace yorsabat::data

#pragma once

#include "data/ConnectionString.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace yorsabat::data {

// FreeTDS 1.3 checks a server's certificate only when its configuration names
// a CA file ("ca file", with "check certificate hostname"): its ODBC
// connection string has no key for either, and a "Server=" connection reads
// no configuration at all. A connection that must check the certificate
// therefore names a configuration section ("Servername=HOST", see
// OdbcConnectionSpec::toOdbcString) that this object writes into a file of the
// data layer's own and points FREETDSCONF at, for the length of the connect.
// Connects that check certificates are taken one at a time, as the
// environment is shared by the whole process.
class FreeTdsCertificateCheck
{
public:
    // Does nothing unless the target is for FreeTDS and checks the certificate.
    explicit FreeTdsCertificateCheck(const OdbcConnectionSpec &target);
    ~FreeTdsCertificateCheck(); // FREETDSCONF as it was
    FreeTdsCertificateCheck(const FreeTdsCertificateCheck &) = delete;
    FreeTdsCertificateCheck &operator=(const FreeTdsCertificateCheck &) = delete;

    // The configuration text for the target's server.
    static QByteArray configurationText(const OdbcConnectionSpec &target);

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_changed = false;
    bool m_wasSet = false;
    QByteArray m_previous;
};

// The certificates a server's certificate is checked against: the file that
// SSL_CERT_FILE names (as OpenSSL's tools read it), else the system's own
// ("system" to FreeTDS).
QString trustedCertificatesFile();

} // namespace yorsabat::data

#include "data/Connection.h"

#include "core/Error.h"
#include "data/BrowserResolver.h"
#include "data/CertificateProbe.h"
#include "data/ConnectionString.h"
#include "data/FreeTdsCertificateCheck.h"
#include "data/Odbc.h"

#include <algorithm>

namespace yorsabat::server {

namespace {

constexpr int kLoginTimeoutSeconds = 1;

const QString kTrustHint = QStringLiteral("Sertifikayı bilerek kabul etmek için bağlantı önekine "
                                          "\"Trust Server Certificate=True\" ekleyin.");

// Why a connect that had to encrypt everything failed, in the user's words;
// empty when encryption had no part in it (a refused login, an unreachable server).
QString encryptionFailureText(const OdbcConnectionSpec &spec, const QList<OdbcDiagnostic> &records, const QString &driverText)
{
    if (!spec.encryption.everything)
        return {};
    for (const OdbcDiagnostic &d : records) {
        // FreeTDS: 20009 unreachable, 20003 timeout; SQL Server's login errors are 18xxx.
        if (d.native == 20009 || d.native == 20003 || (d.native >= 18000 && d.native < 19000)
            || d.state == u"HYT00" || d.state == u"28000")
            return {};
    }
    if (!spec.isFreeTds()) {
        // Microsoft's drivers say themselves what was wrong with the certificate.
        if (driverText.contains(QLatin1StringView("certificate"), Qt::CaseInsensitive) && !spec.encryption.trustServerCertificate)
            return driverText + u'\n' + kTrustHint;
        return {};
    }
    // FreeTDS only says that the connection failed (20002): look at the server without logging in.
    if (std::none_of(records.cbegin(), records.cend(), [](const OdbcDiagnostic &d) { return d.native == 20002; }))
        return {};
    const QString expectedName = spec.encryption.hostNameInCertificate.isEmpty() ? spec.server.host
                                                                                 : spec.encryption.hostNameInCertificate;
    const CertificateVerdict verdict = spec.server.port > 0
        ? probeServerCertificate(spec.server.host, spec.server.port, expectedName, trustedCertificatesFile(), kLoginTimeoutSeconds * 1000)
        : CertificateVerdict{};
    const QString refused = QStringLiteral("Şifreli bağlantı kurulamadı; parola gönderilmedi.");
    switch (verdict.kind) {
    case CertificateVerdict::NoEncryption:
        return refused + QStringLiteral(" Sunucu şifrelemeyi desteklemiyor, oysa bağlantı öneki "
                                        "\"Use Encryption for Data=True\" ile bağlantının tamamının şifrelenmesini istiyor.");
    case CertificateVerdict::Untrusted:
        if (!spec.encryption.verifiesCertificate())
            break;
        return refused + QStringLiteral(" Sunucunun sertifikası güvenilen bir sertifika makamınca imzalanmamış (%1); "
                                        "sunucunun kimliği doğrulanamadı. ")
                             .arg(verdict.detail)
            + kTrustHint;
    case CertificateVerdict::WrongName:
        if (!spec.encryption.verifiesCertificate())
            break;
        return refused + QStringLiteral(" Sunucunun sertifikası \"%1\" adına değil, %2 adına verilmiş; "
                                        "sunucunun kimliği doğrulanamadı. ")
                             .arg(expectedName, verdict.detail)
            + kTrustHint;
    case CertificateVerdict::HandshakeFailed:
        return refused + QStringLiteral(" TLS el sıkışması başarısız oldu (%1).").arg(verdict.detail);
    case CertificateVerdict::Valid:
    case CertificateVerdict::Unknown:
        break;
    }
    // No verdict of our own (no answer now, or a certificate that passes here): the possible reasons.
    const QString failed = QStringLiteral("Şifreli bağlantı kurulamadı.");
    if (spec.encryption.verifiesCertificate())
        return failed + QStringLiteral(" Sunucu şifrelemeyi desteklemiyor ya da sertifikası doğrulanamadı "
                                       "(güvenilen bir makamca imzalanmamış ya da adı sunucunun adıyla uyuşmuyor). ")
            + kTrustHint + QStringLiteral(" (Sürücünün iletisi: %1)").arg(driverText);
    return failed + QStringLiteral(" (Sürücünün iletisi: %1)").arg(driverText);
}

} // namespace

struct Connection::Private
{
    QString connectionString;
    std::unique_ptr<OdbcConnection> odbc;
    std::function<void()> afterConnect;
};

Connection::Connection()
    : d(std::make_unique<Private>())
{
}

Connection::~Connection() = default;

void Connection::setConnectionString(const QString &connectionString)
{
    if (d->odbc)
        throw Error(QStringLiteral("Operation is not allowed when the object is open."));
    d->connectionString = connectionString;
}

QString Connection::connectionString() const
{
    return d->connectionString;
}

void Connection::open()
{
    if (d->odbc)
        return;
    OdbcConnectionSpec odbcTarget = translateConnectionString(d->connectionString, odbcInstalledDrivers());
    // The driver's own instance lookup would ignore the login timeout.
    if (!odbcTarget.server.instance.isEmpty() && odbcTarget.server.port == 0)
        odbcTarget.server.port = resolveInstancePort(odbcTarget.server.host, odbcTarget.server.instance, kLoginTimeoutSeconds * 1000);
    auto odbc = std::make_unique<OdbcConnection>();
    try {
        const FreeTdsCertificateCheck certificateCheck(odbcTarget);
        odbc->connect(odbcTarget.toOdbcString(), kLoginTimeoutSeconds);
    } catch (const Error &e) {
        const QString why = encryptionFailureText(odbcTarget, odbc->connectFailure(), e.message());
        if (why.isEmpty())
            throw;
        throw Error(why, e.sqlState(), e.nativeError());
    }
    d->odbc = std::move(odbc);
    if (d->afterConnect)
        d->afterConnect();
}

void Connection::close()
{
    d->odbc.reset();
}

bool Connection::isOpen() const
{
    return d->odbc != nullptr;
}

QString Connection::defaultDatabase() const
{
    return d->odbc ? d->odbc->currentCatalog() : QString();
}

void Connection::setAfterConnect(std::function<void()> step)
{
    d->afterConnect = std::move(step);
}

OdbcConnection &Connection::ensureOpen()
{
    open();
    return *d->odbc;
}

void Connection::closeIfDead()
{
    if (d->odbc && d->odbc->isDead())
        close();
}

} // namespace yorsabat::server

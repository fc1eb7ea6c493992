#include "data/Connection.h"

#include "core/Error.h"
#include "data/BrowserResolver.h"
#include "data/CertificateProbe.h"
#include "data/ConnectionString.h"
#include "data/ConnectionWorker.h"
#include "data/FreeTdsCertificateCheck.h"
#include "data/Odbc.h"
#include "data/OdbcBatch.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>

namespace yorsabat::data {

namespace {

constexpr int kLoginTimeoutSeconds = 1;

const QString kBusyMessage = QStringLiteral("Bağlantıda başka bir komut çalışıyor; o bitince yeniden deneyin.");

const QString kTrustHint = QStringLiteral("Sertifikayı bilerek kabul etmek için bağlantı önekine "
                                          "\"Trust Server Certificate=True\" ekleyin.");

// Why a connect that had to encrypt everything failed, in the user's words;
// empty when encryption had no part in it (a refused login, an unreachable server).
QString encryptionFailureText(const OdbcConnectionSpec &target, const QList<OdbcDiagnostic> &records,
                              const QString &driverText)
{
    if (!target.encryption.everything)
        return {};
    for (const OdbcDiagnostic &d : records) {
        // FreeTDS: 20009 unreachable, 20003 timeout; SQL Server's login errors are 18xxx.
        if (d.native == 20009 || d.native == 20003 || (d.native >= 18000 && d.native < 19000) || d.state == u"HYT00"
            || d.state == u"28000")
            return {};
    }
    if (!target.isFreeTds()) {
        // Microsoft's drivers say themselves what was wrong with the certificate.
        if (driverText.contains(QLatin1StringView("certificate"), Qt::CaseInsensitive)
            && !target.encryption.trustServerCertificate)
            return driverText + u'\n' + kTrustHint;
        return {};
    }
    // FreeTDS only says that the connection failed (20002): look at the server without logging in.
    if (std::none_of(records.cbegin(), records.cend(), [](const OdbcDiagnostic &d) { return d.native == 20002; }))
        return {};
    const QString expectedName = target.encryption.hostNameInCertificate.isEmpty()
                                     ? target.server.host
                                     : target.encryption.hostNameInCertificate;
    const CertificateVerdict verdict =
        target.server.port > 0 ? probeServerCertificate(target.server.host, target.server.port, expectedName,
                                                        trustedCertificatesFile(), kLoginTimeoutSeconds * 1000)
                               : CertificateVerdict{};
    const QString refused = QStringLiteral("Şifreli bağlantı kurulamadı; parola gönderilmedi.");
    switch (verdict.kind) {
    case CertificateVerdict::NoEncryption:
        return refused
               + QStringLiteral(" Sunucu şifrelemeyi desteklemiyor, oysa bağlantı öneki "
                                "\"Use Encryption for Data=True\" ile bağlantının tamamının şifrelenmesini istiyor.");
    case CertificateVerdict::Untrusted:
        if (!target.encryption.verifiesCertificate())
            break;
        return refused
               + QStringLiteral(" Sunucunun sertifikası güvenilen bir sertifika makamınca imzalanmamış (%1); "
                                "sunucunun kimliği doğrulanamadı. ")
                     .arg(verdict.detail)
               + kTrustHint;
    case CertificateVerdict::WrongName:
        if (!target.encryption.verifiesCertificate())
            break;
        return refused
               + QStringLiteral(" Sunucunun sertifikası \"%1\" adına değil, %2 adına verilmiş; "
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
    if (target.encryption.verifiesCertificate())
        return failed
               + QStringLiteral(" Sunucu şifrelemeyi desteklemiyor ya da sertifikası doğrulanamadı "
                                "(güvenilen bir makamca imzalanmamış ya da adı sunucunun adıyla uyuşmuyor). ")
               + kTrustHint + QStringLiteral(" (Sürücünün iletisi: %1)").arg(driverText);
    return failed + QStringLiteral(" (Sürücünün iletisi: %1)").arg(driverText);
}

// Tells the monitor for as long as a wait lasts.
class MonitorScope
{
public:
    MonitorScope(StatementMonitor *monitor, std::atomic<int> &busy, const QString &database, const QString &text,
                 bool login)
        : m_monitor(monitor), m_busy(busy)
    {
        ++m_busy;
        if (m_monitor)
            m_monitor->statementStarted(database, text, login);
    }
    ~MonitorScope()
    {
        --m_busy;
        if (m_monitor)
            m_monitor->statementFinished();
    }
    MonitorScope(const MonitorScope &) = delete;
    MonitorScope &operator=(const MonitorScope &) = delete;

private:
    StatementMonitor *m_monitor;
    std::atomic<int> &m_busy;
};

} // namespace

struct Connection::Private
{
    // The waiting thread's side.
    QString connectionString;
    bool open = false;
    quint64 sessions = 0; // logins made
    QString catalog;      // the current database, read by the worker after each call
    std::function<void()> afterConnect;
    StatementMonitor *monitor = nullptr;
    std::function<void(const BatchRecord &)> observer;
    BatchRecord last;
    // Read by cancel(), which may come from another thread than the waiting one.
    std::atomic<int> busy{0};
    std::atomic<bool> loginRunning{false};

    // Touched on the worker only (and by the destructor once it has stopped).
    std::unique_ptr<OdbcConnection> odbc;

    OdbcCanceller canceller; // any thread
    ConnectionWorker worker; // last: it goes first, finishing what it still runs
};

Connection::Connection() : d(std::make_unique<Private>()) {}

Connection::~Connection() = default;

void Connection::setConnectionString(const QString &connectionString)
{
    if (d->open)
        throw Error(QStringLiteral("Operation is not allowed when the object is open."));
    d->connectionString = connectionString;
}

QString Connection::connectionString() const { return d->connectionString; }

void Connection::open()
{
    if (d->open)
        return;
    OdbcConnectionSpec odbcTarget = translateConnectionString(d->connectionString, odbcInstalledDrivers());
    // Shared with the job: a login given up goes on writing after open() has returned.
    auto catalog = std::make_shared<QString>();
    bool connected = false;
    {
        const MonitorScope scope(d->monitor, d->busy, QString(), odbcTarget.server.host, true);
        d->loginRunning = true;
        struct LoginDone
        {
            std::atomic<bool> &flag;
            ~LoginDone() { flag = false; }
        } loginDone{d->loginRunning};
        Private *p = d.get();
        // A login nobody answers can be given up: the worker then ends it and
        // drops the connection if it came up after all.
        connected = d->worker.runAbandonable(
            [p, odbcTarget, catalog]() mutable {
                // The driver's own instance lookup would ignore the login timeout.
                if (!odbcTarget.server.instance.isEmpty() && odbcTarget.server.port == 0
                    && !odbcTarget.driverFindsServer())
                    odbcTarget.server.port = resolveInstancePort(odbcTarget.server.host, odbcTarget.server.instance,
                                                                 kLoginTimeoutSeconds * 1000);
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
                *catalog = odbc->currentCatalog();
                p->odbc = std::move(odbc);
            },
            [p] { p->odbc.reset(); });
    }
    if (!connected)
        throw cancelledError();
    d->open = true;
    ++d->sessions;
    d->catalog = *catalog;
    if (d->afterConnect)
        d->afterConnect();
}

void Connection::close()
{
    if (!d->open)
        return;
    Private *p = d.get();
    d->worker.run([p] { p->odbc.reset(); });
    d->open = false;
    d->catalog.clear();
}

void Connection::callOnUsingThread() { d->worker.runInPlace(true); }

quint64 Connection::sessions() const { return d->sessions; }

bool Connection::isOpen() const { return d->open; }

QString Connection::defaultDatabase() const { return d->open ? d->catalog : QString(); }

void Connection::setAfterConnect(std::function<void()> step) { d->afterConnect = std::move(step); }

QString Connection::wrongDatabaseMessage(const QString &required, const QString &current)
{
    return QStringLiteral("%1 veritabanı için olan komut gönderilmedi: bağlantı şimdi %2 veritabanında.")
        .arg(required, current.isEmpty() ? QStringLiteral("bilinmeyen bir") : current);
}

std::unique_ptr<ResultSet> Connection::runBatch(const QString &source, const QString &sql, bool keepFirstRows,
                                                int timeoutSeconds, BatchRecord &record, const Parameters &parameters,
                                                const QString &requiredDatabase,
                                                std::vector<std::unique_ptr<ResultSet>> *everyResult,
                                                const RowsRead &rowsRead)
{
    // Windows that stay usable while a command waits (the result window's
    // editing) must not slip a statement in between that command's own.
    if (d->busy > 0)
        throw Error(kBusyMessage);
    record = BatchRecord{};
    record.source = source;
    record.sql = sql;
    record.started = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    // Whatever happens, the record goes to the observer.
    struct Report
    {
        Private &d;
        BatchRecord &record;
        QElapsedTimer &clock;
        ~Report()
        {
            record.milliseconds = clock.elapsed();
            d.last = record;
            if (!d.observer)
                return;
            try {
                d.observer(record);
            } catch (...) {
                // A log that failed to take the record must not end the program.
            }
        }
    } report{*d, record, clock};

    bool dead = false;
    bool ran = false;
    bool completed = false; // written on the worker, read after its job
    QString catalog;
    try {
        open();
        record.database = d->catalog;
        // Checked after the open: a connection that came up again may sit elsewhere.
        if (!requiredDatabase.isEmpty() && requiredDatabase.compare(d->catalog, Qt::CaseInsensitive) != 0)
            throw Error(wrongDatabaseMessage(requiredDatabase, d->catalog));
        d->canceller.reset();
        std::unique_ptr<ResultSet> rows;
        Private *p = d.get();
        const OdbcBatchOptions options{timeoutSeconds, &d->canceller, &record.messages, parameters,
                                       &completed,     everyResult,   rowsRead};
        {
            const MonitorScope scope(d->monitor, d->busy, d->catalog, sql, false);
            ran = true;
            d->worker.run([&, p] {
                try {
                    rows = odbcRunBatch(*p->odbc, sql, keepFirstRows, options);
                    catalog = p->odbc->currentCatalog();
                } catch (const Error &) {
                    catalog = p->odbc->currentCatalog();
                    // A lost link: closed, so the next statement opens it again.
                    if (p->odbc->isDead()) {
                        p->odbc.reset();
                        dead = true;
                    }
                    throw;
                }
            });
        }
        record.ranToEnd = true;
        d->catalog = catalog;
        // A Cancel that came as the statement ended still ends the command.
        if (d->canceller.requested())
            throw cancelledError();
        return rows;
    } catch (const Error &e) {
        if (dead) {
            d->open = false;
            d->catalog.clear();
        } else if (ran) {
            d->catalog = catalog;
        }
        record.outcome =
            e.message() == kCancelledMessage ? BatchRecord::Outcome::Cancelled : BatchRecord::Outcome::Failed;
        // Every result read before the Cancel was looked at: the server ran it all.
        record.ranToEnd = completed && record.outcome == BatchRecord::Outcome::Cancelled;
        record.error = e.message();
        record.errorLine = e.serverLine();
        throw;
    }
}

void Connection::cancel()
{
    if (d->busy == 0)
        return;
    if (d->loginRunning)
        d->worker.abandon();
    else
        d->canceller.cancel();
}

bool Connection::isBusy() const { return d->busy > 0; }

void Connection::setStatementMonitor(StatementMonitor *monitor) { d->monitor = monitor; }

StatementMonitor *Connection::statementMonitor() const { return d->monitor; }

void Connection::setBatchObserver(std::function<void(const BatchRecord &)> observer)
{
    d->observer = std::move(observer);
}

const BatchRecord &Connection::lastBatch() const { return d->last; }

} // namespace yorsabat::data

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace yorsabat::data {

using ConnectionAttributes = QList<std::pair<QString, QString>>;

// The key/value pairs of an OLE DB connection string, in order, by the OLE DB
// rules: pairs separated by ";", "==" in a key for a literal "=", values
// trimmed, a value in single or double quotes taken literally (the quote
// doubled inside it). Raises yorsabat::Error naming the problem.
ConnectionAttributes parseOleDbConnectionString(QStringView text);

// A value as the OLE DB rules need it written: quoted when it holds ";" or
// starts with a quote or blank, plain otherwise.
QString quoteOleDbValue(const QString &value);

struct SqlServerAddress
{
    QString host;              // a name or an address; this machine is "127.0.0.1"
    QString instance;          // named instance, empty for the default one
    int port = 0;              // 0: not given (the default instance's 1433, or the instance's port once resolved)
    bool localMachine = false; // given as ".", "(local)" or "localhost"
};

// How the connection is protected, as the prefix asks, whichever driver carries it.
struct ConnectionEncryption
{
    // false: only the login is encrypted, and only when the server can (the
    // default of SQL Server's own clients); true: everything, or no connection.
    bool everything = false;
    bool trustServerCertificate = false; // accept any certificate knowingly
    QString hostNameInCertificate;       // the name the certificate must carry; empty: the server's

    bool verifiesCertificate() const { return everything && !trustServerCertificate; }
};

// An ODBC connection to SQL Server, ready to be written as a string.
struct OdbcConnectionSpec
{
    QString driver; // as registered with the driver manager
    SqlServerAddress server;
    ConnectionAttributes attributes; // everything but the driver and the server, in order
    // Already in the attributes; FreeTDS takes the certificate check from a
    // configuration section named after the server (FreeTdsCertificateCheck).
    ConnectionEncryption encryption;

    bool isFreeTds() const;
    // Microsoft's Windows drivers find this machine's servers themselves
    // (shared memory first, as SQL Server's own tools do, which reaches an
    // instance whose TCP is off): no lookup of ours then, and "(local)" is passed.
    bool driverFindsServer() const;
    // A named instance's port must be resolved before (resolveInstancePort).
    // Raises yorsabat::Error for a value the driver cannot be given.
    QString toOdbcString() const;
};

// The driver to use of those registered: the one YORSABAT_ODBC_DRIVER names,
// else Microsoft's SQL Server driver 18 or 17 when present, on Windows then
// its built-in "SQL Server", else FreeTDS.
QString chooseSqlServerDriver(const QStringList &installedDrivers);

// Translates the tool's OLE DB connection string into an ODBC one for the
// chosen driver. Raises yorsabat::Error for a provider other than SQL
// Server's, a missing or malformed Data Source, or a string that cannot be parsed.
OdbcConnectionSpec translateConnectionString(QStringView oleDb, const QStringList &installedDrivers);

} // namespace yorsabat::data

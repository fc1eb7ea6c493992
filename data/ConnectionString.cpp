/*
 * Translates an OLE DB connection string into an ODBC connection spec for a SQL Server driver and
 * renders that spec as ODBC text. translateConnectionString first picks the driver, then parses
 * the OLE DB text into ordered key/value pairs, sorts the known keys into OleDbKeys (a later key
 * overrides an earlier one), splits the Data Source into host, instance and port, and appends
 * login, database and encryption attributes before the unknown keys passed through. toOdbcString
 * later writes the server part and quotes each attribute value the way the chosen driver reads
 * braces. Every rejected input is raised as an Error through fail().
 */
#include "data/ConnectionString.h"

#include "core/Error.h"

#include <optional>

namespace yorsabat::data {

namespace {

// simplified() trims and collapses inner whitespace runs to one space, so " Data   Source" matches
// as "data source".
QString keyOf(QStringView key)
{
    return key.toString().simplified().toLower();
}

// Every message gets the same prefix; being [[noreturn]] lets callers such as isTrue end without a
// return.
[[noreturn]] void fail(const QString &what)
{
    throw Error(QStringLiteral("Connection string: %1").arg(what));
}

// Taken by value because it is uppercased and truncated in place.
bool isSqlServerProvider(QString provider)
{
    provider = provider.trimmed().toUpper();
    // "SQLOLEDB.1", "SQLNCLI11.1", "MSOLEDBSQL19": a version suffix is allowed.
    const qsizetype dot = provider.indexOf(u'.');
    // A dot must be followed by at least one character, all digits: "SQLOLEDB.1" is checked as
    // SQLOLEDB, while "SQLOLEDB." and "SQLOLEDB.x" are refused (digits starts false when nothing
    // follows the dot).
    if (dot >= 0) {
        bool digits = dot + 1 < provider.size();
        for (qsizetype i = dot + 1; i < provider.size(); ++i)
            digits = digits && provider[i].isDigit();
        if (!digits)
            return false;
        provider.truncate(dot);
    }
    // Compared after uppercasing, so "msoledbsql19.2" is accepted as MSOLEDBSQL19.
    static const QStringList known = {QStringLiteral("SQLOLEDB"), QStringLiteral("SQLNCLI"), QStringLiteral("SQLNCLI10"),
                                      QStringLiteral("SQLNCLI11"), QStringLiteral("MSOLEDBSQL"), QStringLiteral("MSOLEDBSQL19")};
    return known.contains(provider);
}

// The port is cut at the last comma before the instance is cut at the first backslash, so
// "srv\INST,1500" gives host srv, instance INST and port 1500.
SqlServerAddress parseDataSource(const QString &dataSource)
{
    QString text = dataSource.trimmed();
    // Only "tcp:" is stripped; text without any of these prefixes is taken as a host.
    if (text.startsWith(QLatin1StringView("tcp:"), Qt::CaseInsensitive))
        text = text.mid(4).trimmed();
    else if (text.startsWith(QLatin1StringView("np:"), Qt::CaseInsensitive) || text.startsWith(QLatin1StringView("lpc:"), Qt::CaseInsensitive)
             || text.startsWith(QLatin1StringView("admin:"), Qt::CaseInsensitive))
        fail(QStringLiteral("Data Source '%1': only TCP connections are supported").arg(dataSource));

    SqlServerAddress address;
    if (const qsizetype comma = text.lastIndexOf(u','); comma >= 0) {
        const QString portText = text.mid(comma + 1).trimmed();
        bool ok = false;
        const int port = portText.toInt(&ok);
        // toInt fails on empty or non-numeric text, so "srv," is refused as well as "srv,0" and
        // "srv,70000".
        if (!ok || port < 1 || port > 65535)
            fail(QStringLiteral("Data Source '%1': '%2' is not a port number").arg(dataSource, portText));
        address.port = port;
        text = text.left(comma).trimmed();
    }
    if (const qsizetype slash = text.indexOf(u'\\'); slash >= 0) {
        address.instance = text.mid(slash + 1).trimmed();
        text = text.left(slash).trimmed();
        if (address.instance.isEmpty())
            fail(QStringLiteral("Data Source '%1' has no instance name after '\\'").arg(dataSource));
        // Cleared so the default instance is handled as no instance: toOdbcString then uses a port
        // or a plain host instead of a named-instance lookup.
        if (address.instance.compare(QLatin1StringView("MSSQLSERVER"), Qt::CaseInsensitive) == 0)
            address.instance.clear(); // the default instance's own name
    }
    if (text.isEmpty())
        fail(QStringLiteral("Data Source '%1' has no server name").arg(dataSource));
    if (text == u'.' || text.compare(QLatin1StringView("(local)"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0) {
        text = QStringLiteral("127.0.0.1"); // FreeTDS knows neither "." nor "(local)"
        address.localMachine = true;
    }
    address.host = text;
    return address;
}

// Microsoft's built-in Windows driver, older than its encryption keys.
bool isWindowsBuiltInDriver(const QString &driver)
{
    return driver.compare(QLatin1StringView("SQL Server"), Qt::CaseInsensitive) == 0;
}

bool isStrict(const QString &value)
{
    return value.trimmed().compare(QLatin1StringView("strict"), Qt::CaseInsensitive) == 0;
}

// Trimmed and case-insensitive; "strict" and "mandatory" count as true, so Encrypt=strict passes
// here and isStrict tells it apart. Any other word, including an empty one, fails and names the
// key.
bool isTrue(const QString &value, const QString &key)
{
    const QString v = value.trimmed().toLower();
    if (v == u"yes" || v == u"true" || v == u"mandatory" || v == u"strict" || v == u"sspi")
        return true;
    if (v == u"no" || v == u"false" || v == u"optional")
        return false;
    fail(QStringLiteral("'%1' is not a valid value of %2").arg(value, key));
}

// ODBC's quoting: braces around a value that would otherwise end early.
// Microsoft's drivers read "}}" inside braces as one "}"; FreeTDS takes the
// braced text literally up to the first "};", so a value holding "};" cannot
// reach it at all.
QString odbcValue(const QString &value, bool freeTds)
{
    // Braces are needed for a ';' or '}', a leading '{', or an edge space the driver would trim:
    // password "a;b" becomes "{a;b}".
    const bool needsBraces = value.contains(u';') || value.startsWith(u'{') || value.contains(u'}')
        || value.startsWith(u' ') || value.endsWith(u' ');
    if (!needsBraces)
        return value;
    // FreeTDS gets the value wrapped but not escaped, which is why "};" has to be refused first.
    if (freeTds) {
        if (value.contains(QLatin1StringView("};")))
            fail(QStringLiteral("a value holding \"};\" cannot be passed to the FreeTDS driver"));
        return u'{' + value + u'}';
    }
    // For Microsoft's drivers "p}w" becomes "{p}}w}".
    QString escaped = value;
    escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

} // namespace

// Scanned by hand rather than split on ';' because a quoted value may hold ';' and a key may hold
// "=" written as "==". Pairs come back in order with duplicates kept; readOleDbKeys decides which
// wins.
ConnectionAttributes parseOleDbConnectionString(QStringView text)
{
    ConnectionAttributes pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Empty segments such as ";;" and a trailing ';' are skipped, so they produce no pair.
        while (i < n && (text[i] == u';' || text[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        QString key;
        const qsizetype keyStart = i;
        for (;;) {
            // A segment that reaches ';' or the end before any '=' fails, quoting the text read so
            // far, e.g. "Data Source;" fails as 'Data Source' has no '='.
            if (i >= n || text[i] == u';')
                fail(QStringLiteral("'%1' has no '='").arg(text.mid(keyStart, i - keyStart).trimmed()));
            if (text[i] == u'=') {
                // "a==b=c" gives key "a=b" and value "c".
                if (i + 1 < n && text[i + 1] == u'=') { // "==": a literal "=" in the key
                    key += u'=';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            key += text[i++];
        }
        key = key.trimmed();
        if (key.isEmpty())
            fail(QStringLiteral("a value has no key"));

        // Spaces are skipped before the quote test, so "Password = 'x'" is read as quoted.
        while (i < n && text[i].isSpace() && text[i] != u';')
            ++i;
        QString value;
        // Inside quotes a doubled quote is one literal quote ('it''s' gives it's); after the
        // closing quote only whitespace may come before ';' or the end.
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                fail(QStringLiteral("the value of '%1' has no closing quote").arg(key));
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] != u';')
                fail(QStringLiteral("unexpected text after the quoted value of '%1'").arg(key));
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != u';')
                ++i;
            // An unquoted value loses its surrounding spaces; quoting is the only way to keep
            // them.
            value = text.mid(start, i - start).trimmed().toString();
        }
        pairs.append({key, value});
    }
    return pairs;
}

// Quotes only what the parser above would otherwise change, so the value parses back unchanged.
QString quoteOleDbValue(const QString &value)
{
    const bool needsQuotes = value.contains(u';') || value.startsWith(u'"') || value.startsWith(u'\'')
        || value.startsWith(u' ') || value.endsWith(u' ');
    if (!needsQuotes)
        return value;
    // Double quotes, unless the value holds one and no single quote.
    const QChar quote = value.contains(u'"') && !value.contains(u'\'') ? u'\'' : u'"';
    QString escaped = value;
    escaped.replace(quote, QString(2, quote));
    return quote + escaped + quote;
}

bool OdbcConnectionSpec::isFreeTds() const
{
    return driver.compare(QLatin1StringView("FreeTDS"), Qt::CaseInsensitive) == 0;
}

// Only on Windows, with a Microsoft driver, a local server and no port: toOdbcString then sends
// "(local)" and leaves the instance lookup to the driver. Elsewhere this is false, so the caller
// has to find the instance's port itself.
bool OdbcConnectionSpec::driverFindsServer() const
{
#ifdef _WIN32
    return !isFreeTds() && server.localMachine && server.port == 0;
#else
    return false;
#endif
}

QString OdbcConnectionSpec::toOdbcString() const
{
    const bool freeTds = isFreeTds();
    QString out = QStringLiteral("Driver={") + driver + QStringLiteral("};");
    // With certificate checking, FreeTDS takes host, port and check from its configuration section
    // of that name, so only Servername is written.
    if (freeTds && encryption.verifiesCertificate()) {
        // Host, port and certificate check come from the configuration section
        // of that name; the login names the server as "Server=" would.
        out += QStringLiteral("Servername=") + odbcValue(server.host, true) + u';';
    } else if (freeTds) {
        // A FreeTDS spec with a port, or without an instance, always names a port: "srv" becomes
        // "Server=srv;Port=1433;".
        if (server.port > 0 || server.instance.isEmpty())
            out += QStringLiteral("Server=") + odbcValue(server.host, true) + QStringLiteral(";Port=")
                + QString::number(server.port > 0 ? server.port : 1433) + u';';
        else // FreeTDS's own lookup, which ignores the login timeout
            out += QStringLiteral("Server=") + odbcValue(server.host + u'\\' + server.instance, true) + u';';
    } else if (server.port > 0) {
        // Microsoft drivers with a known port get "tcp:host,port", e.g. "tcp:srv,1500".
        out += QStringLiteral("Server=") + odbcValue(QStringLiteral("tcp:%1,%2").arg(server.host).arg(server.port), false) + u';';
    } else {
        // No port: the host (or "(local)") with the instance after a backslash, resolved by the
        // driver.
        QString s = driverFindsServer() ? QStringLiteral("(local)") : server.host;
        if (!server.instance.isEmpty())
            s += u'\\' + server.instance;
        out += QStringLiteral("Server=") + odbcValue(s, false) + u';';
    }
    // Attributes are written in the order translateConnectionString appended them, each value
    // quoted for the chosen driver.
    for (const auto &[key, value] : attributes)
        out += key + u'=' + odbcValue(value, freeTds) + u';';
    return out;
}

// The environment variable wins even when no such driver is installed. Otherwise the candidates
// are tried in order and the installed spelling is returned.
QString chooseSqlServerDriver(const QStringList &installedDrivers)
{
    // A driver named by the user is taken as named: a missing one fails the
    // connect with the driver manager's message rather than quietly using another.
    if (const QString named = qEnvironmentVariable("YORSABAT_ODBC_DRIVER").trimmed(); !named.isEmpty())
        return named;
    QStringList candidates{QStringLiteral("ODBC Driver 18 for SQL Server"),
                           QStringLiteral("ODBC Driver 17 for SQL Server")};
#ifdef _WIN32
    candidates << QStringLiteral("SQL Server"); // part of every Windows
#endif
    for (const QString &candidate : candidates)
        for (const QString &installed : installedDrivers)
            if (installed.compare(candidate, Qt::CaseInsensitive) == 0)
                return installed;
    // Chosen without checking that FreeTDS is installed.
    return QStringLiteral("FreeTDS");
}

namespace {

// The keys of an OLE DB connection string that the translation reads; later
// keys override earlier ones, as in OLE DB. Keys it does not know are passed
// on as they are.
struct OleDbKeys
{
    // The optionals tell an absent key from an empty one: "Password=" still yields an empty PWD,
    // while an empty database, integrated value or host name adds nothing.
    std::optional<QString> dataSource, user, password, encrypt, trust;
    QString database, integrated, hostNameInCertificate;
    ConnectionAttributes passed;

    // Case-insensitive, so a repeated key keeps its first position and takes the latest value.
    void pass(const QString &key, const QString &value)
    {
        for (auto &p : passed)
            if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
                p.second = value;
                return;
            }
        passed.append({key, value});
    }
};

// Each alias writes the same field, so of "Server=a;Data Source=b" the later one, b, wins. An
// empty Provider is accepted.
OleDbKeys readOleDbKeys(QStringView oleDb)
{
    OleDbKeys keys;
    for (const auto &[rawKey, value] : parseOleDbConnectionString(oleDb)) {
        const QString key = keyOf(rawKey);
        if (key == u"provider") {
            if (!value.isEmpty() && !isSqlServerProvider(value))
                fail(QStringLiteral("provider '%1' is not a SQL Server provider").arg(value));
        } else if (key == u"data source" || key == u"server" || key == u"address" || key == u"addr" || key == u"network address") {
            keys.dataSource = value;
        } else if (key == u"user id" || key == u"uid" || key == u"user") {
            keys.user = value;
        } else if (key == u"password" || key == u"pwd") {
            keys.password = value;
        } else if (key == u"initial catalog" || key == u"database") {
            keys.database = value;
        } else if (key == u"encrypt" || key == u"use encryption for data") {
            keys.encrypt = value;
        } else if (key == u"trustservercertificate" || key == u"trust server certificate") {
            keys.trust = value;
        } else if (key == u"hostnameincertificate" || key == u"host name in certificate") {
            keys.hostNameInCertificate = value.trimmed();
        } else if (key == u"integrated security" || key == u"trusted_connection") {
            keys.integrated = value;
        } else if (key == u"persist security info" || key == u"connect timeout" || key == u"connection timeout"
                   || key == u"prompt") {
            // The login timeout is always one second and there is never a prompt.
        } else if (key == u"application name") {
            // Through pass(), so a raw "app" key given later replaces this value.
            keys.pass(QStringLiteral("APP"), value);
        } else if (key == u"workstation id") {
            keys.pass(QStringLiteral("WSID"), value);
        } else if (key == u"driver" || key == u"dsn" || key == u"filedsn") {
            fail(QStringLiteral("'%1' belongs to ODBC connection strings; give Provider and Data Source").arg(rawKey));
        } else {
            keys.pass(rawKey, value);
        }
    }
    return keys;
}

// The encryption the keys ask for, and the driver's attributes that give it.
void addEncryption(OdbcConnectionSpec &odbcTarget, const OleDbKeys &keys)
{
    ConnectionEncryption &encryption = odbcTarget.encryption;
    const QString &hostNameInCertificate = keys.hostNameInCertificate;
    // Any true word turns on full encryption; strict is only the literal "strict".
    encryption.everything = keys.encrypt && isTrue(*keys.encrypt, QStringLiteral("Encrypt"));
    encryption.trustServerCertificate = keys.trust && isTrue(*keys.trust, QStringLiteral("TrustServerCertificate"));
    encryption.hostNameInCertificate = hostNameInCertificate;
    const bool strict = encryption.everything && isStrict(*keys.encrypt);
    if (odbcTarget.isFreeTds()) {
        if (strict)
            fail(QStringLiteral("FreeTDS sürücüsü \"Strict\" şifrelemeyi desteklemiyor; "
                                "\"Use Encryption for Data=True\" ile bağlantının tamamı şifrelenir"));
        // Refused only when the certificate is to be verified.
        if (encryption.verifiesCertificate() && !hostNameInCertificate.isEmpty())
            fail(QStringLiteral("FreeTDS sürücüsü sertifikayı yalnızca sunucunun adıyla karşılaştırabilir; "
                                "\"Host Name In Certificate\" verilemez"));
        // "request": the login is encrypted whenever the server can, as SQL
        // Server's own clients do; "require": everything, or no login at all.
        odbcTarget.attributes.append({QStringLiteral("Encryption"),
                                      encryption.everything ? QStringLiteral("require") : QStringLiteral("request")});
        // Without a TDS version FreeTDS falls back to 5.0 after a timeout and blocks for long.
        odbcTarget.attributes.append({QStringLiteral("TDS_Version"), QStringLiteral("7.4")});
        odbcTarget.attributes.append({QStringLiteral("ClientCharset"), QStringLiteral("UTF-8")});
    } else {
        if (isWindowsBuiltInDriver(odbcTarget.driver) && (strict || !hostNameInCertificate.isEmpty()))
            fail(QStringLiteral(
                "Windows'un \"SQL Server\" sürücüsü \"Strict\" şifrelemeyi ve \"Host Name In Certificate\" "
                "değerini desteklemiyor; \"ODBC Driver 18 for SQL Server\" kurulmalı"));
        // Microsoft's drivers encrypt the login whenever the server can, also
        // with Encrypt=no; driver 18 would otherwise encrypt everything by default.
        odbcTarget.attributes.append({QStringLiteral("Encrypt"), strict                  ? QStringLiteral("strict")
                                                                 : encryption.everything ? QStringLiteral("yes")
                                                                                         : QStringLiteral("no")});
        // Written only when the key was given or everything is encrypted; otherwise the driver
        // keeps its own default.
        if (keys.trust || encryption.everything)
            odbcTarget.attributes.append({QStringLiteral("TrustServerCertificate"),
                                          encryption.trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no")});
        if (!hostNameInCertificate.isEmpty())
            odbcTarget.attributes.append({QStringLiteral("HostNameInCertificate"), hostNameInCertificate});
    }
}

} // namespace

// The driver is chosen first because addEncryption and toOdbcString both depend on it. Attributes
// follow in a fixed order: Trusted_Connection, UID, PWD, Database, encryption, then the passed
// keys.
OdbcConnectionSpec translateConnectionString(QStringView oleDb, const QStringList &installedDrivers)
{
    OdbcConnectionSpec odbcTarget;
    odbcTarget.driver = chooseSqlServerDriver(installedDrivers);
    const OleDbKeys keys = readOleDbKeys(oleDb);

    if (!keys.dataSource || keys.dataSource->trimmed().isEmpty())
        fail(QStringLiteral("no Data Source (server name) is given"));
    odbcTarget.server = parseDataSource(*keys.dataSource);

    // "SSPI" counts as true; "no" adds nothing, and an invalid word fails.
    if (!keys.integrated.isEmpty() && isTrue(keys.integrated, QStringLiteral("Integrated Security")))
        odbcTarget.attributes.append({QStringLiteral("Trusted_Connection"), QStringLiteral("yes")});
    if (keys.user)
        odbcTarget.attributes.append({QStringLiteral("UID"), *keys.user});
    if (keys.password)
        odbcTarget.attributes.append({QStringLiteral("PWD"), *keys.password});
    if (!keys.database.isEmpty())
        odbcTarget.attributes.append({QStringLiteral("Database"), keys.database});
    addEncryption(odbcTarget, keys);
    odbcTarget.attributes.append(keys.passed);
    return odbcTarget;
}

} // namespace yorsabat::data

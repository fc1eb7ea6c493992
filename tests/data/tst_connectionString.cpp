/*
 * Tests the conversion of OLE DB style connection strings into ODBC connection specs. It covers
 * splitting and quoting key/value pairs, rejecting malformed strings with a readable message,
 * choosing an installed SQL Server driver, mapping encryption settings for each driver, writing
 * the FreeTDS certificate configuration, and asking a SQL Server Browser over UDP for an
 * instance's port. Most checks are data-driven: each _data slot adds rows and its partner slot
 * fetches and checks one row at a time. Several slots set environment variables
 * (YORSABAT_ODBC_DRIVER, SSL_CERT_FILE, FREETDSCONF, YORSABAT_BROWSER_PORT) and unset or restore
 * them at the end. On POSIX, FakeBrowser runs a loopback UDP responder on its own thread so the
 * resolver can be driven without a real server.
 */
#include "core/Error.h"
#include "data/BrowserResolver.h"
#include "data/ConnectionString.h"
#include "data/FreeTdsCertificateCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

using namespace yorsabat::data;
using namespace yorsabat::data;

namespace {

// Passed as the list of installed drivers, so translation has only FreeTDS to choose and produces
// FreeTDS syntax.
const QStringList freeTdsOnly = {QStringLiteral("FreeTDS")};
// An accepted SQL Server provider prefix that most rows put in front of the keys under test.
const QString prefix = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;");

#ifndef _WIN32
// A UDP socket on a free loopback port: answers each request with the given
// bytes (nothing when empty) and records what it was sent.
class FakeBrowser
{
public:
    // The address is value-initialised, so sin_port is 0 and bind lets the kernel pick a free
    // loopback port, which getsockname then reads back into m_port. The serving thread starts
    // last, once the socket is bound.
    explicit FakeBrowser(QByteArray answer) : m_answer(std::move(answer))
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop first lets serve() leave its loop within one 50 ms poll. The thread is joined
    // before the socket is closed, so serve() never polls a closed descriptor.
    ~FakeBrowser()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    QByteArray lastRequest() const { return m_request; }

private:
    // Polls with a 50 ms timeout instead of blocking in recvfrom, so the loop rechecks m_stop
    // often enough for the destructor to end it. Each datagram replaces m_request, so
    // lastRequest() returns only the latest one, and a reply goes back to the sender's address.
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const auto n = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                continue;
            m_request = QByteArray(buffer, int(n));
            if (!m_answer.isEmpty())
                ::sendto(m_socket, m_answer.constData(), m_answer.size(), 0, reinterpret_cast<sockaddr *>(&from),
                         length);
        }
    }
    QByteArray m_answer;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QByteArray m_request;
};
#endif

// Lays out a Browser reply as the 0x05 byte, then the text length as two bytes (low byte first),
// then the text. A 300-byte text gives the header bytes 0x05, 0x2C, 0x01.
QByteArray browserAnswer(const QByteArray &text)
{
    QByteArray a;
    a += char(0x05);
    a += char(text.size() & 0xff);
    a += char((text.size() >> 8) & 0xff);
    return a + text;
}

} // namespace

class TestConnectionString : public QObject
{
    Q_OBJECT
private slots:
    void oleDbParsing_data();
    void oleDbParsing();
    void badStrings_data();
    void badStrings();
    void quotingRoundTrips_data();
    void quotingRoundTrips();
    void translation_data();
    void translation();
    void microsoftDriverWhenRegistered();
    void namedDriverAndWindowsBuiltIn();
    void encryptionForEachDriver_data();
    void encryptionForEachDriver();
    void freeTdsChecksCertificatesThroughItsConfiguration();
    void browserAnswers_data();
    void browserAnswers();
    void resolverAsksOnceAndReadsThePort();
    void resolverGivesUpWithinTheTimeout();
};

void TestConnectionString::oleDbParsing_data()
{
    QTest::addColumn<QString>("text");
    // The expected pairs are flattened into one list in parse order, so the test also checks the
    // order of the pairs and that no extra pairs appear.
    QTest::addColumn<QStringList>("pairs"); // key, value, key, value ...
    QTest::newRow("plain") << "Provider=SQLOLEDB.1;User ID=sa"
                           << QStringList{"Provider", "SQLOLEDB.1", "User ID", "sa"};
    // Blanks around keys and values are trimmed, and empty segments such as ";;" are dropped.
    // "Password= " still yields the key with an empty value.
    QTest::newRow("blanks trimmed, empty pairs skipped")
        << " ; User ID = sa ;; Password= ; " << QStringList{"User ID", "sa", "Password", ""};
    // Inside double quotes a ';' does not end the value, and a doubled quote stands for one, so
    // "a;b""c" reads as a;b"c.
    QTest::newRow("double quoted with ;") << "Password=\"a;b\"\"c\";X=1" << QStringList{"Password", "a;b\"c", "X", "1"};
    QTest::newRow("single quoted") << "Password='it''s';" << QStringList{"Password", "it's"};
    // A quote that is not the first character is plain text and does not start quoting.
    QTest::newRow("quote inside a plain value") << "Password=ab\"c" << QStringList{"Password", "ab\"c"};
    // A doubled '=' in a key is read as one '=', and the first single '=' splits key from value,
    // so a==b=c gives key a=b and value c.
    QTest::newRow("== in a key") << "a==b=c" << QStringList{"a=b", "c"};
    QTest::newRow("= in a value") << "Password=a=b" << QStringList{"Password", "a=b"};
    QTest::newRow("backslash kept") << "Data Source=.\\VEZ" << QStringList{"Data Source", ".\\VEZ"};
    QTest::newRow("Turkish") << "Password=şifre1Ğ" << QStringList{"Password", "şifre1Ğ"};
}

void TestConnectionString::oleDbParsing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pairs);
    QStringList got;
    for (const auto &[k, v] : parseOleDbConnectionString(text))
        got << k << v;
    QCOMPARE(got, pairs);
}

void TestConnectionString::badStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions");
    // Segments after the provider prefix are checked too: a bare word between valid pairs is
    // reported by name.
    QTest::newRow("no =") << prefix + "User ID=sa;garbage;Data Source=x"
                          << "'garbage' has no '='";
    QTest::newRow("unclosed quote") << prefix + "Password=\"abc;Data Source=x"
                                    << "no closing quote";
    QTest::newRow("text after quote") << prefix + "Password=\"a\"b;Data Source=x"
                                      << "after the quoted value of 'Password'";
    QTest::newRow("other provider") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x"
                                    << "'Microsoft.Jet.OLEDB.4.0' is not a SQL Server provider";
    // Without the ';' the provider value runs into the next key and is then not a recognised
    // provider.
    QTest::newRow("prefix without ;") << "Provider=SQLOLEDB.1User ID=sa;Data Source=x"
                                      << "is not a SQL Server provider";
    QTest::newRow("no data source") << prefix + "User ID=sa;Password="
                                    << "no Data Source";
    QTest::newRow("empty data source") << prefix + "User ID=sa;Password=;Data Source="
                                       << "no Data Source";
    QTest::newRow("empty string") << ""
                                  << "no Data Source";
    QTest::newRow("bad port") << prefix + "Data Source=host,14x3"
                              << "'14x3' is not a port number";
    // 70000 is outside 0-65535, so it is reported the same way as non-digits.
    QTest::newRow("port out of range") << prefix + "Data Source=host,70000"
                                       << "'70000' is not a port number";
    QTest::newRow("empty instance") << prefix + "Data Source=host\\"
                                    << "no instance name";
    QTest::newRow("named pipes") << prefix + "Data Source=np:\\\\host\\pipe\\sql\\query"
                                 << "only TCP";
    QTest::newRow("bad Encrypt") << prefix + "Data Source=h;Encrypt=maybe"
                                 << "'maybe' is not a valid value of Encrypt";
    // ODBC keys are refused rather than taken as OLE DB keys.
    QTest::newRow("ODBC key") << "Driver={FreeTDS};Server=h"
                              << "'Driver' belongs to ODBC";
    QTest::newRow("}; for FreeTDS") << prefix + "Password=\"a};b\";Data Source=h"
                                    << "cannot be passed to the FreeTDS driver";
}

// Calls toOdbcString() as well as translateConnectionString, so the row passes whichever of the
// two throws. The "}; for FreeTDS" row depends on this. Only a substring of the message is
// compared, and the full message is printed on failure.
void TestConnectionString::badStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    try {
        translateConnectionString(text, freeTdsOnly).toOdbcString();
        QFAIL("no error");
    } catch (const yorsabat::Error &e) {
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

void TestConnectionString::quotingRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain stays") << "abc123"
                                 << "abc123";
    QTest::newRow("quote inside stays") << "ab\"c"
                                        << "ab\"c";
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\"";
    QTest::newRow("starts with a double quote") << "\"x"
                                                << "'\"x'";
    QTest::newRow("starts with a single quote") << "'x"
                                                << "\"'x\"";
    QTest::newRow("both quotes and ;") << "'a\";"
                                       << "\"'a\"\";\"";
    QTest::newRow("leading blank") << " pw"
                                   << "\" pw\"";
    // An empty value is written as nothing, and "Password=" parses back to an empty value.
    QTest::newRow("empty") << ""
                           << "";
}

void TestConnectionString::quotingRoundTrips()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    // Checks the exact text first, then parses it back inside a two-key string. A count of 2 shows
    // that a quoted ';' did not split the string. For example, '"; holds both quote kinds, so it
    // is wrapped in double quotes with the inner double quote doubled.
    QCOMPARE(quoteOleDbValue(value), written);
    const auto pairs = parseOleDbConnectionString(QStringLiteral("Password=%1;User ID=sa").arg(written));
    QCOMPARE(pairs.size(), 2);
    QCOMPARE(pairs[0].second, value);
}

void TestConnectionString::translation_data()
{
    QTest::addColumn<QString>("oleDb");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("odbc");

    // The FreeTDS suffix that is expected when no encryption key is given: encryption is
    // requested, not required.
    const QString tail = QStringLiteral("Encryption=request;TDS_Version=7.4;ClientCharset=UTF-8;");
    // With no instance and no port, the ODBC string uses port 1433 even though the spec's port
    // stays 0.
    QTest::newRow("host") << prefix + "User ID=sa;Password=vqx;Data Source=srv01"
                          << "srv01"
                          << "" << 0 << "Driver={FreeTDS};Server=srv01;Port=1433;UID=sa;PWD=vqx;" + tail;
    QTest::newRow("host,port") << prefix + "User ID=sa;Password=;Data Source=10.0.0.5,1500"
                               << "10.0.0.5"
                               << "" << 1500 << "Driver={FreeTDS};Server=10.0.0.5;Port=1500;UID=sa;PWD=;" + tail;
    // A dot host becomes 127.0.0.1. A named instance keeps port 0 and goes into Server as
    // host\instance with no Port key.
    QTest::newRow("dot instance") << prefix + "User ID=sa;Password=x;Data Source=.\\VEZ"
                                  << "127.0.0.1"
                                  << "VEZ" << 0 << "Driver={FreeTDS};Server=127.0.0.1\\VEZ;UID=sa;PWD=x;" + tail;
    QTest::newRow("(local)") << "Provider=SQLNCLI11;Data Source=(local)"
                             << "127.0.0.1"
                             << "" << 0 << "Driver={FreeTDS};Server=127.0.0.1;Port=1433;" + tail;
    QTest::newRow("localhost, tcp: prefix") << "Provider=MSOLEDBSQL;Data Source=tcp:LOCALHOST,2000"
                                            << "127.0.0.1"
                                            << "" << 2000 << "Driver={FreeTDS};Server=127.0.0.1;Port=2000;" + tail;
    // An explicit port takes over: the instance stays in the spec but is left out of Server, which
    // becomes h with Port=1600.
    QTest::newRow("instance and port: port wins") << prefix + "Data Source=h\\VEZ,1600"
                                                  << "h"
                                                  << "VEZ" << 1600 << "Driver={FreeTDS};Server=h;Port=1600;" + tail;
    // The instance name MSSQLSERVER is cleared, so the row behaves like a plain host on 1433.
    QTest::newRow("MSSQLSERVER is the default instance") << prefix + "Data Source=h\\MSSQLSERVER"
                                                         << "h"
                                                         << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;" + tail;
    QTest::newRow("no provider, lower-case keys")
        << "data source=h;user id=u;pwd=p"
        << "h"
        << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;UID=u;PWD=p;" + tail;
    QTest::newRow("initial catalog") << prefix + "Initial Catalog=VEZ_001_2024;Data Source=h"
                                     << "h"
                                     << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;Database=VEZ_001_2024;" + tail;
    QTest::newRow("Database, later key wins") << prefix + "Database=A;Data Source=h;Database=B"
                                              << "h"
                                              << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;Database=B;" + tail;
    // The password goes between braces unchanged, so p;w}d becomes {p;w}d} and the lone '}' is not
    // doubled. ab} in the next row likewise becomes {ab}}.
    QTest::newRow("quoted password reaches FreeTDS braced as it is")
        << prefix + "User ID=sa;Password=\"p;w}d\";Data Source=h"
        << "h"
        << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;UID=sa;PWD={p;w}d};" + tail;
    QTest::newRow("password ending in a brace") << prefix + "Password=ab};Data Source=h"
                                                << "h"
                                                << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;PWD={ab}};" + tail;
    // Encrypt=yes turns the FreeTDS setting from request to require. TrustServerCertificate adds
    // no key of its own here.
    QTest::newRow("encrypt")
        << prefix + "Data Source=h;Encrypt=yes;TrustServerCertificate=True"
        << "h"
        << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;Encryption=require;TDS_Version=7.4;ClientCharset=UTF-8;";
    QTest::newRow("encrypt no") << prefix + "Data Source=h;Encrypt=no"
                                << "h"
                                << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;" + tail;
    // Application Name is renamed to APP, Packet Size passes through unchanged, and Connect
    // Timeout is dropped.
    QTest::newRow("unknown keys passed, timeouts dropped")
        << prefix + "Data Source=h;Connect Timeout=30;Application Name=Yorsabat;Packet Size=4096"
        << "h"
        << "" << 0 << "Driver={FreeTDS};Server=h;Port=1433;" + tail + "APP=Yorsabat;Packet Size=4096;";
    // Integrated Security=SSPI maps to Trusted_Connection=yes.
    QTest::newRow("integrated security") << "Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=h"
                                         << "h"
                                         << "" << 0
                                         << "Driver={FreeTDS};Server=h;Port=1433;Trusted_Connection=yes;" + tail;
}

void TestConnectionString::translation()
{
    QFETCH(QString, oleDb);
    QFETCH(QString, host);
    QFETCH(QString, instance);
    QFETCH(int, port);
    QFETCH(QString, odbc);
    // The spec fields are checked separately from the string, because the string fills in defaults
    // that the spec does not store, such as Port=1433 when the port is 0.
    const OdbcConnectionSpec odbcTarget = translateConnectionString(oleDb, freeTdsOnly);
    QCOMPARE(odbcTarget.driver, QStringLiteral("FreeTDS"));
    QCOMPARE(odbcTarget.server.host, host);
    QCOMPARE(odbcTarget.server.instance, instance);
    QCOMPARE(odbcTarget.server.port, port);
    QCOMPARE(odbcTarget.toOdbcString(), odbc);
}

void TestConnectionString::microsoftDriverWhenRegistered()
{
    // A registered "ODBC Driver NN for SQL Server" is preferred over FreeTDS, and between two of
    // them the higher number wins.
    QCOMPARE(chooseSqlServerDriver({"FreeTDS", "ODBC Driver 17 for SQL Server"}),
             QStringLiteral("ODBC Driver 17 for SQL Server"));
    QCOMPARE(chooseSqlServerDriver({"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"}),
             QStringLiteral("ODBC Driver 18 for SQL Server"));

    const QStringList ms = {QStringLiteral("ODBC Driver 18 for SQL Server")};
    OdbcConnectionSpec odbcTarget =
        translateConnectionString(prefix + "User ID=sa;Password=\"a;b\";Data Source=.\\VEZ", ms);
    QCOMPARE(odbcTarget.server.instance, QStringLiteral("VEZ"));
    odbcTarget.server.port = 50123; // resolved through the Browser
    // Once a port is known, Server becomes tcp:host,port without the instance, and Encrypt=no is
    // written when no encryption is asked for.
    QCOMPARE(odbcTarget.toOdbcString(),
             QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=tcp:127.0.0.1,50123;"
                            "UID=sa;PWD={a;b};Encrypt=no;"));
    // Microsoft's drivers read "}}" in braces as one brace, so "};" can pass.
    odbcTarget = translateConnectionString(prefix + "Password=\"a};b\";Data Source=h,1500", ms);
    QCOMPARE(odbcTarget.toOdbcString(), QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=tcp:h,1500;"
                                                       "PWD={a}};b};Encrypt=no;"));
    // TrustServerCertificate is passed on only alongside the encryption key; compare the FreeTDS
    // form, which adds nothing for it.
    odbcTarget = translateConnectionString(prefix + "Data Source=h,1500;Encrypt=true;TrustServerCertificate=yes", ms);
    QCOMPARE(odbcTarget.toOdbcString(), QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=tcp:h,1500;"
                                                       "Encrypt=yes;TrustServerCertificate=yes;"));
}

void TestConnectionString::namedDriverAndWindowsBuiltIn()
{
    // A driver the user names is taken as named, registered or not: a missing
    // one fails the connect with the driver manager's message.
    const QByteArray before = qgetenv("YORSABAT_ODBC_DRIVER");
    // The earlier value is restored right after the call, before any check that could end the slot
    // early. The later checks expect automatic choice, so the slot is skipped when the variable
    // was already set. The padding blanks test that the name is trimmed.
    qputenv("YORSABAT_ODBC_DRIVER", " SQL Server Native Client 11.0 ");
    const QString named = chooseSqlServerDriver({"ODBC Driver 18 for SQL Server"});
    if (before.isNull())
        qunsetenv("YORSABAT_ODBC_DRIVER");
    else
        qputenv("YORSABAT_ODBC_DRIVER", before);
    QCOMPARE(named, QStringLiteral("SQL Server Native Client 11.0"));
    if (!before.isNull())
        QSKIP("YORSABAT_ODBC_DRIVER is set for this run");

    const QStringList builtIn = {QStringLiteral("SQL Server"), QStringLiteral("PostgreSQL")};
#ifdef _WIN32
    // The built-in "SQL Server" driver is used only when no numbered ODBC Driver is registered.
    QCOMPARE(chooseSqlServerDriver(builtIn), QStringLiteral("SQL Server"));
    QCOMPARE(chooseSqlServerDriver({"SQL Server", "ODBC Driver 17 for SQL Server"}),
             QStringLiteral("ODBC Driver 17 for SQL Server"));
    // This machine's instance goes to Microsoft's drivers as "(local)": they
    // try shared memory first, which reaches an instance without TCP.
    OdbcConnectionSpec local = translateConnectionString(prefix + "User ID=sa;Data Source=.\\VEZ", builtIn);
    QVERIFY(local.driverFindsServer());
    QCOMPARE(local.toOdbcString(), QStringLiteral("Driver={SQL Server};Server=(local)\\VEZ;UID=sa;Encrypt=no;"));
    local = translateConnectionString(prefix + "Data Source=(local),1500", builtIn);
    QVERIFY(!local.driverFindsServer());
    QCOMPARE(local.toOdbcString(), QStringLiteral("Driver={SQL Server};Server=tcp:127.0.0.1,1500;Encrypt=no;"));
    // Keys the built-in driver lacks are refused, not dropped.
    for (const QString &keys :
         {QStringLiteral("Encrypt=Strict;"), QStringLiteral("Encrypt=yes;HostNameInCertificate=db;")}) {
        try {
            translateConnectionString(prefix + keys + "Data Source=h", builtIn);
            QFAIL(qPrintable("accepted: " + keys));
        } catch (const yorsabat::Error &e) {
            // Each refusal names ODBC Driver 18 as the driver that supports the key.
            QVERIFY2(e.message().contains(QStringLiteral("ODBC Driver 18")), qPrintable(e.message()));
        }
    }
#else
    // Elsewhere a driver of that name is not Microsoft's.
    QCOMPARE(chooseSqlServerDriver(builtIn), QStringLiteral("FreeTDS"));
    // Even with ODBC Driver 18 and a local instance, the driver is not trusted to find the server
    // here, so the port has to be resolved first.
    QVERIFY(!translateConnectionString(prefix + "Data Source=.\\VEZ", {"ODBC Driver 18 for SQL Server"})
                 .driverFindsServer());
#endif
}

// The prefix means the same whichever driver carries the connection: an empty
// expectation is an error naming the reason.
void TestConnectionString::encryptionForEachDriver_data()
{
    // Each row is translated once for ODBC Driver 18 and once for FreeTDS, both with Data
    // Source=h,1500.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("freeTds");   // after "Driver={FreeTDS};"
    QTest::addColumn<QString>("microsoft"); // after "Driver={ODBC Driver 18 for SQL Server};Server=tcp:h,1500;"
    // A substring the FreeTDS error must contain. Empty means FreeTDS must accept the row and
    // produce the freeTds column.
    QTest::addColumn<QString>("freeTdsRefuses");

    const QString plain = QStringLiteral("Server=h;Port=1500;");
    // When the certificate is checked, FreeTDS gets Servername=h instead of Server and Port, so
    // host and port come from the configuration section written for that host, as the certificate
    // test below shows.
    const QString checked = QStringLiteral("Servername=h;");
    const QString tail = QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    QTest::newRow("nothing: the login when the server can")
        << "" << plain + "Encryption=request;" + tail << "Encrypt=no;"
        << "";
    QTest::newRow("Use Encryption for Data=True: all, certificate checked")
        << "Use Encryption for Data=True;" << checked + "Encryption=require;" + tail
        << "Encrypt=yes;TrustServerCertificate=no;"
        << "";
    QTest::newRow("Encrypt=yes, the ODBC spelling")
        << "Encrypt=yes;" << checked + "Encryption=require;" + tail << "Encrypt=yes;TrustServerCertificate=no;"
        << "";
    QTest::newRow("Mandatory, lower case key")
        << "use encryption for data=Mandatory;" << checked + "Encryption=require;" + tail
        << "Encrypt=yes;TrustServerCertificate=no;"
        << "";
    QTest::newRow("with Trust Server Certificate=True: all, not checked")
        << "Use Encryption for Data=True;Trust Server Certificate=True;" << plain + "Encryption=require;" + tail
        << "Encrypt=yes;TrustServerCertificate=yes;"
        << "";
    // Trust without encryption leaves FreeTDS at request, while the ODBC Driver 18 form still
    // carries TrustServerCertificate=yes.
    QTest::newRow("trust alone changes nothing for FreeTDS")
        << "TrustServerCertificate=yes;" << plain + "Encryption=request;" + tail
        << "Encrypt=no;TrustServerCertificate=yes;"
        << "";
    QTest::newRow("False and Optional: as nothing")
        << "Use Encryption for Data=False;Encrypt=Optional;" << plain + "Encryption=request;" + tail << "Encrypt=no;"
        << "";
    // Encrypt and Use Encryption for Data set the same thing, so the last one in the string
    // decides.
    QTest::newRow("later key wins") << "Encrypt=yes;Use Encryption for Data=no;" << plain + "Encryption=request;" + tail
                                    << "Encrypt=no;"
                                    << "";
    // Strict encryption has no FreeTDS form, so that translation must fail with a message naming
    // Strict.
    QTest::newRow("Strict: Microsoft only") << "Use Encryption for Data=Strict;"
                                            << ""
                                            << "Encrypt=strict;TrustServerCertificate=no;"
                                            << "Strict";
    QTest::newRow("another name in the certificate: Microsoft only")
        << "Encrypt=yes;Host Name In Certificate=db.example;"
        << ""
        << "Encrypt=yes;TrustServerCertificate=no;HostNameInCertificate=db.example;"
        << "Host Name In Certificate";
    // Once the certificate is trusted, the other host name does not matter, so FreeTDS accepts the
    // row.
    QTest::newRow("another name, trusted anyway")
        << "Encrypt=yes;TrustServerCertificate=yes;HostNameInCertificate=db.example;"
        << plain + "Encryption=require;" + tail
        << "Encrypt=yes;TrustServerCertificate=yes;HostNameInCertificate=db.example;"
        << "";
}

void TestConnectionString::encryptionForEachDriver()
{
    QFETCH(QString, keys);
    QFETCH(QString, freeTds);
    QFETCH(QString, microsoft);
    QFETCH(QString, freeTdsRefuses);
    const QString text = prefix + keys + "Data Source=h,1500";

    const QStringList ms = {QStringLiteral("ODBC Driver 18 for SQL Server")};
    QCOMPARE(translateConnectionString(text, ms).toOdbcString(),
             "Driver={ODBC Driver 18 for SQL Server};Server=tcp:h,1500;" + microsoft);
    // QVERIFY2 and QCOMPARE report failure by returning, not by throwing, so only a translation
    // error reaches the catch. There the error must be expected and must name the reason.
    try {
        const OdbcConnectionSpec target = translateConnectionString(text, freeTdsOnly);
        QVERIFY2(freeTdsRefuses.isEmpty(), "accepted");
        QCOMPARE(target.toOdbcString(), "Driver={FreeTDS};" + freeTds);
    } catch (const yorsabat::Error &e) {
        QVERIFY2(!freeTdsRefuses.isEmpty() && e.message().contains(freeTdsRefuses), qPrintable(e.message()));
    }
}

void TestConnectionString::freeTdsChecksCertificatesThroughItsConfiguration()
{
    // The path contains a blank and must appear verbatim as the ca file. Without SSL_CERT_FILE the
    // next case writes "ca file = system".
    qputenv("SSL_CERT_FILE", "/etc/yorsabat test/ca.pem");
    OdbcConnectionSpec target =
        translateConnectionString(prefix + "Encrypt=yes;Data Source=db.example,1500", freeTdsOnly);
    QCOMPARE(FreeTdsCertificateCheck::configurationText(target),
             QByteArray("[db.example]\n\thost = db.example\n\tport = 1500\n\tencryption = require\n"
                        "\tca file = /etc/yorsabat test/ca.pem\n\tcheck certificate hostname = yes\n"));
    qunsetenv("SSL_CERT_FILE");
    // With an instance and no port, the section lists the instance instead of a port line.
    target = translateConnectionString(prefix + "Encrypt=yes;Data Source=db.example\\VEZ", freeTdsOnly);
    QCOMPARE(FreeTdsCertificateCheck::configurationText(target),
             QByteArray("[db.example]\n\thost = db.example\n\tinstance = VEZ\n\tencryption = require\n"
                        "\tca file = system\n\tcheck certificate hostname = yes\n"));

    // Nothing typed into the server box reaches the configuration as a setting of its own.
    target = translateConnectionString(prefix + "Encrypt=yes;Data Source=\"h\n\tcheck certificate hostname = no,1500\"",
                                       freeTdsOnly);
    // A host that contains a newline could add its own settings line, such as turning the hostname
    // check off, so configurationText throws. An ordinary dotted, hyphenated host is accepted.
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, FreeTdsCertificateCheck::configurationText(target));
    target.server.host = QStringLiteral("db-01.example.com");
    QVERIFY(FreeTdsCertificateCheck::configurationText(target).contains("\thost = db-01.example.com\n"));

    // FREETDSCONF points at the file only while a checked connect runs.
    qputenv("FREETDSCONF", "/home/someone/freetds.conf");
    {
        // While check exists, FREETDSCONF names a different, readable file that holds exactly
        // configurationText(target). When the scope ends, the earlier value is back.
        const FreeTdsCertificateCheck check(target);
        const QString path = qEnvironmentVariable("FREETDSCONF");
        QVERIFY(path != "/home/someone/freetds.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FreeTdsCertificateCheck::configurationText(target));
    }
    QCOMPARE(qEnvironmentVariable("FREETDSCONF"), QStringLiteral("/home/someone/freetds.conf"));
    {
        // A trusted connection needs no certificate check, so FREETDSCONF is left untouched even
        // while the object exists.
        const FreeTdsCertificateCheck unchecked(
            translateConnectionString(prefix + "Encrypt=yes;Trust Server Certificate=True;Data Source=h", freeTdsOnly));
        QCOMPARE(qEnvironmentVariable("FREETDSCONF"), QStringLiteral("/home/someone/freetds.conf"));
    }
    qunsetenv("FREETDSCONF");
}

void TestConnectionString::browserAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<int>("port");
    const QByteArray two =
        "ServerName;H;InstanceName;OTHER;IsClustered;No;Version;16.0.1000.6;tcp;1500;;"
        "ServerName;H;InstanceName;VEZ;IsClustered;No;Version;16.0.1000.6;np;\\\\H\\pipe\\x;tcp;49731;;";
    // The reply lists two instances. The parser must match the instance name and then read that
    // instance's own tcp entry, skipping the np entry that comes first.
    QTest::newRow("second of two") << browserAnswer(two) << "VEZ" << 49731;
    QTest::newRow("case-insensitive") << browserAnswer(two) << "vez" << 49731;
    QTest::newRow("first of two") << browserAnswer(two) << "OTHER" << 1500;
    // -1 means the instance is missing or the reply is unusable. 0 in the "no tcp" row means it is
    // listed but has no TCP port.
    QTest::newRow("not listed") << browserAnswer(two) << "NONE" << -1;
    QTest::newRow("no tcp") << browserAnswer("ServerName;H;InstanceName;VEZ;IsClustered;No;Version;16.0;np;x;;")
                            << "VEZ" << 0;
    // A first byte other than the reply marker is rejected. The truncated row carries a header
    // whose length promises text that is not there.
    QTest::newRow("not an answer") << QByteArray("\x04VEZ") << "VEZ" << -1;
    QTest::newRow("truncated") << QByteArray("\x05\x10") << "VEZ" << -1;
}

void TestConnectionString::browserAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, instance);
    QFETCH(int, port);
    QCOMPARE(parseBrowserAnswer(answer, instance), port);
}

void TestConnectionString::resolverAsksOnceAndReadsThePort()
{
#ifdef _WIN32
    QSKIP("POSIX sockets");
#else
    FakeBrowser browser(browserAnswer("ServerName;H;InstanceName;VEZ;IsClustered;No;Version;16.0;tcp;51234;;"));
    // YORSABAT_BROWSER_PORT overrides the Browser port, which is checked through sqlBrowserPort().
    // Once the variable is unset, it falls back to 1434.
    qputenv("YORSABAT_BROWSER_PORT", QByteArray::number(browser.port()));
    QCOMPARE(sqlBrowserPort(), browser.port());
    QCOMPARE(resolveInstancePort(QStringLiteral("127.0.0.1"), QStringLiteral("VEZ"), 1000), 51234);
    // Checks the exact request bytes, including the trailing zero byte, which is why the length is
    // given explicitly.
    QCOMPARE(browser.lastRequest(), QByteArray("\x04VEZ\0", 5));
    try {
        // The same fake server answers, but only lists VEZ, so another name must raise an error
        // that quotes it.
        resolveInstancePort(QStringLiteral("127.0.0.1"), QStringLiteral("BASKA"), 1000);
        QFAIL("no error");
    } catch (const yorsabat::Error &e) {
        QVERIFY2(e.message().contains(QStringLiteral("'BASKA' was not found")), qPrintable(e.message()));
    }
    qunsetenv("YORSABAT_BROWSER_PORT");
    QCOMPARE(sqlBrowserPort(), 1434);
#endif
}

void TestConnectionString::resolverGivesUpWithinTheTimeout()
{
#ifdef _WIN32
    QSKIP("POSIX sockets");
#else
    // An empty answer makes the fake server stay silent, so only the timeout can end the lookup.
    FakeBrowser silent{QByteArray()};
    qputenv("YORSABAT_BROWSER_PORT", QByteArray::number(silent.port()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error,
                             resolveInstancePort(QStringLiteral("127.0.0.1"), QStringLiteral("VEZ"), 1000));
    const qint64 elapsed = timer.elapsed();
    // With a 1000 ms timeout the call must not give up much earlier and must not wait for extra
    // retries. The 900-2500 ms window allows for timer and scheduling slack.
    QVERIFY2(elapsed >= 900 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    qunsetenv("YORSABAT_BROWSER_PORT");
#endif
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionString.moc"

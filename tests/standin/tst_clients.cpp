// The stand-in seen by FreeTDS's own tsql client, by a Browser query over UDP, and with
// the faults it injects on demand.
#include "OdbcProbe.h"
#include "standin/Net.h"
#include "standin/Server.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using yorsabat::testing::OdbcBatch;
using yorsabat::testing::OdbcProbe;
using yorsabat::testing::StandinServer;
using yorsabat::testing::TestCertificates;
namespace net = yorsabat::standin::net;

namespace {

// Runs tsql with commands on standard input; returns standard output and error together.
QString runTsql(quint16 port, const QString &user, const QString &password, const QString &commands)
{
    QProcess tsql;
    tsql.setProcessChannelMode(QProcess::MergedChannels);
    // Connects over the loopback address with protocol version 7.4. The login is passed on the
    // command line, so each test chooses the user and password it wants tsql to try.
    tsql.start(QStringLiteral("tsql"), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                        QString::number(port), QStringLiteral("-U"), user, QStringLiteral("-P"),
                                        password, QStringLiteral("-v"), QStringLiteral("7.4")});
    // If tsql cannot be started, a marker string is returned in place of output. The callers'
    // content checks then fail and print that marker.
    if (!tsql.waitForStarted(5000))
        return QStringLiteral("<tsql did not start>");
    tsql.write(commands.toUtf8());
    // Closing standard input lets tsql reach the end of its script. Every script passed in also
    // ends with quit.
    tsql.closeWriteChannel();
    // A tsql that hangs is killed after 20 seconds. Whatever it printed up to then is still read
    // and returned.
    if (!tsql.waitForFinished(20000))
        tsql.kill();
    return QString::fromUtf8(tsql.readAll());
}

// Binding to port 0 lets the system pick a free UDP port, and that number is returned. The port
// stays 0 if binding fails, and the caller checks for that.
quint16 freeUdpPort()
{
    net::Socket s;
    std::uint16_t port = 0;
    std::string error;
    net::bindUdp("127.0.0.1", 0, s, port, error);
    return port;
}

// Sends one Browser request and waits briefly for the answer ("" if none came).
QByteArray browserAsk(quint16 port, const QByteArray &request)
{
    // This client binds its own port 0 socket, which gives the answer an address to come back to.
    net::Socket s;
    std::uint16_t own = 0;
    std::string error;
    if (!net::bindUdp("127.0.0.1", 0, s, own, error))
        return {};
    net::Peer to;
    if (!net::makePeer("127.0.0.1", port, to))
        return {};
    if (!net::sendTo(s, request.constData(), std::size_t(request.size()), to))
        return {};
    // Waits at most one second. Any result other than 1 is treated as no answer, and that empty
    // result is what the unanswered rows expect.
    if (s.waitReadable(1000) != 1)
        return {};
    // One answer is capped at 2048 bytes. A receive that returns zero or less yields an empty
    // array.
    char buffer[2048];
    net::Peer from;
    long n = net::receiveFrom(s, buffer, sizeof buffer, from);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

} // namespace

class StandinClientsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tsqlLogsInAndRunsABatch();
    void tsqlIsRefusedAWrongPassword();
    void tsqlOverTlsChecksTheCertificate_data();
    void tsqlOverTlsChecksTheCertificate();
    void refusesAMissingCertificate();
    void browserAnswersItsInstance_data();
    void browserAnswersItsInstance();
    void refusesEveryLoginOnDemand();
    void closesTheConnectionAfterNBatches();
    void delaysEveryAnswer();
    void parsesTheCommandLine_data();
    void parsesTheCommandLine();
    void survivesMalformedInput_data();
    void survivesMalformedInput();

private:
    TestCertificates m_certificates;
};

void StandinClientsTest::initTestCase()
{
    // A skip in initTestCase skips every test of this class, including the ones that only use
    // ODBC.
    if (QStandardPaths::findExecutable(QStringLiteral("tsql")).isEmpty())
        QSKIP("tsql (freetds-bin) is not installed");
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorText()));
}

void StandinClientsTest::tsqlLogsInAndRunsABatch()
{
    StandinServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    // Three batches are separated by go. The first creates the database. The second switches to
    // it, then creates, fills and reads the table. The third queries a missing table. The second
    // inserted row stores NULL in B.
    const QString out = runTsql(server.port(), QStringLiteral("sa"), QStringLiteral("vqx"),
                                QStringLiteral("CREATE DATABASE VEZ_001_2024\ngo\nUSE VEZ_001_2024\n"
                                               "CREATE TABLE T(A int, B nvarchar(20))\n"
                                               "INSERT INTO T VALUES(7, N'Ağaç'), (8, NULL)\n"
                                               "SELECT A, B, DB_NAME() AS D FROM T ORDER BY A\ngo\n"
                                               "SELECT * FROM YOK\ngo\nquit\n"));
    // The informational message from USE shows that the database switch reached the client.
    QVERIFY2(out.contains(QStringLiteral("Changed database context to 'VEZ_001_2024'.")), qPrintable(out));
    // Each expected result line is A, B and DB_NAME() joined by tabs.
    QVERIFY2(out.contains(QStringLiteral("7\tAğaç\tVEZ_001_2024")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("8\tNULL\tVEZ_001_2024")), qPrintable(out));
    // The missing table must produce both error number 208 and the message naming it.
    QVERIFY2(out.contains(QStringLiteral("Msg 208")) && out.contains(QStringLiteral("Invalid object name 'YOK'.")),
             qPrintable(out));
}

void StandinClientsTest::tsqlIsRefusedAWrongPassword()
{
    StandinServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    // Only quit is sent, since the refusal comes back at login before any command is needed.
    const QString out =
        runTsql(server.port(), QStringLiteral("sa"), QStringLiteral("yanlis"), QStringLiteral("quit\n"));
    QVERIFY2(out.contains(QStringLiteral("Login failed for user 'sa'.")), qPrintable(out));
}

// tsql as an independent client: it encrypts everything when its configuration
// says "require", and checks the certificate against the CA file it names.
void StandinClientsTest::tsqlOverTlsChecksTheCertificate_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("connects");
    QTest::newRow("required, signed by the trusted authority") << "required"
                                                               << "trusted" << true;
    QTest::newRow("offered, signed by the trusted authority") << "offered"
                                                              << "trusted" << true;
    QTest::newRow("required, self-signed") << "required"
                                           << "self" << false;
    QTest::newRow("offered, for another name") << "offered"
                                               << "wrongname" << false;
}

void StandinClientsTest::tsqlOverTlsChecksTheCertificate()
{
    QFETCH(QString, mode);
    QFETCH(QString, certificate);
    QFETCH(bool, connects);
    // The third member of the options carries the command-line arguments built from the row's mode
    // and certificate.
    StandinServer server(StandinServer::Options{false, 0, m_certificates.standinArguments(mode, certificate)});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile configuration(dir.filePath(QStringLiteral("freetds.conf")));
    QVERIFY(configuration.open(QIODevice::WriteOnly));
    configuration.write("[global]\n\tencryption = require\n\tca file = " + QFile::encodeName(m_certificates.authority())
                        + "\n\tcheck certificate hostname = yes\n");
    configuration.close();
    // FREETDSCONF makes tsql read this file. It is set in this process's environment, which the
    // QProcess child inherits, and it is cleared right after the run so later tests start tsql
    // without it.
    qputenv("FREETDSCONF", QFile::encodeName(configuration.fileName()));
    const QString out = runTsql(server.port(), QStringLiteral("sa"), QStringLiteral("vqx"),
                                QStringLiteral("SELECT N'Şifreli' + N' bağlantı' AS t\ngo\nquit\n"));
    qunsetenv("FREETDSCONF");
    // The joined text appears only in a result set. Its presence therefore means both the
    // encrypted login and the query went through.
    QCOMPARE(out.contains(QStringLiteral("Şifreli bağlantı")), connects);
    if (!connects)
        QVERIFY2(out.contains(QStringLiteral("There was a problem connecting to the server")), qPrintable(out));
}

void StandinClientsTest::refusesAMissingCertificate()
{
    // The certificate path does not exist, so start must fail, and its error text must name that
    // path.
    StandinServer server(
        StandinServer::Options{false, 0, {"--encryption", "offered", "--certificate", "/yok/sunucu.pem"}});
    QVERIFY(!server.start());
    QVERIFY2(server.errorText().contains(QStringLiteral("cannot read the certificate /yok/sunucu.pem")),
             qPrintable(server.errorText()));
}

void StandinClientsTest::browserAnswersItsInstance_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("answered");
    QTest::newRow("its instance") << QByteArray("\x04VEZ\0", 5) << true;
    QTest::newRow("instance name in another case") << QByteArray("\x04vez\0", 5) << true;
    QTest::newRow("another instance") << QByteArray("\x04SQLEXPRESS\0", 12) << false;
    QTest::newRow("all instances") << QByteArray("\x03", 1) << true;
    QTest::newRow("garbage") << QByteArray("\x7F\x01\x02", 3) << false;
}

void StandinClientsTest::browserAnswersItsInstance()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, answered);
    // A freshly chosen port keeps each row away from the default Browser port 1434 and from the
    // other rows.
    const quint16 udp = freeUdpPort();
    QVERIFY(udp != 0);
    StandinServer server(StandinServer::Options{false, 0, {QStringLiteral("--browser-port"), QString::number(udp)}});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QByteArray reply = browserAsk(udp, request);
    if (!answered) {
        QVERIFY(reply.isEmpty());
        return;
    }
    // The reply is checked as a type byte, a two-byte little-endian length and then text. For
    // example, bytes 0x05, 0x2A, 0x00 announce 42 bytes of text, so the whole reply must be 45
    // bytes long.
    QVERIFY(reply.size() > 3);
    QCOMPARE(quint8(reply[0]), quint8(0x05));
    const int size = quint8(reply[1]) | (quint8(reply[2]) << 8);
    QCOMPARE(size, reply.size() - 3);
    const QString text = QString::fromLatin1(reply.mid(3));
    QVERIFY2(text.contains(QStringLiteral(";InstanceName;VEZ;")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(";tcp;%1;").arg(server.port())), qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral(";;")));
}

void StandinClientsTest::refusesEveryLoginOnDemand()
{
    // With the command-line switch, even the first login is refused, with the same message tsql
    // sees for a wrong password.
    StandinServer refusing(StandinServer::Options{false, 0, {QStringLiteral("--fault-refuse-logins")}});
    QVERIFY2(refusing.start(), qPrintable(refusing.errorText()));
    OdbcProbe first;
    QVERIFY(!first.connect(refusing.odbcConnectionString()));
    QVERIFY(first.connectError().contains(QStringLiteral("Login failed for user 'sa'.")));

    // The same fault switched on and off by a statement.
    StandinServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    OdbcProbe control;
    QVERIFY(control.connect(server.odbcConnectionString()));
    // The control connection turns the fault on at run time. The checks that follow show it
    // affects only logins made after it.
    QVERIFY(control.run(QStringLiteral("STANDIN FAULT REFUSE LOGINS ON")).ok);
    OdbcProbe refused;
    QVERIFY(!refused.connect(server.odbcConnectionString()));
    QVERIFY(control.run(QStringLiteral("SELECT 1")).ok); // a connection already in keeps working
    QVERIFY(control.run(QStringLiteral("STANDIN FAULT NONE")).ok);
    OdbcProbe accepted;
    QVERIFY2(accepted.connect(server.odbcConnectionString()), qPrintable(accepted.connectError()));
    // An unknown argument to the STANDIN statement must come back carrying message number 102.
    QVERIFY(control.run(QStringLiteral("STANDIN FAULT REFUSE LOGINS MAYBE")).hasMessage(102));
}

void StandinClientsTest::closesTheConnectionAfterNBatches()
{
    StandinServer server(
        StandinServer::Options{false, 0, {QStringLiteral("--fault-close-after"), QStringLiteral("3")}});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    OdbcProbe probe;
    QVERIFY(probe.connect(server.odbcConnectionString()));
    // The close-after count is per connection, so batches 1 to 3 on this connection succeed.
    for (int k = 1; k <= 3; ++k)
        QVERIFY2(probe.run(QStringLiteral("SELECT %1").arg(k)).ok, qPrintable(QString::number(k)));
    // The fourth batch finds the connection closed. It fails and returns no result set.
    OdbcBatch lost = probe.run(QStringLiteral("SELECT 4"));
    QVERIFY(!lost.ok);
    QVERIFY(lost.resultSets().isEmpty());
    // Each new connection gets its own three batches.
    OdbcProbe again;
    // A new login after the drop succeeds, so the server kept listening while it closed the first
    // connection.
    QVERIFY(again.connect(server.odbcConnectionString()));
    QVERIFY(again.run(QStringLiteral("SELECT 1")).ok);
}

void StandinClientsTest::delaysEveryAnswer()
{
    StandinServer server(StandinServer::Options{false, 0, {QStringLiteral("--fault-delay"), QStringLiteral("400")}});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    OdbcProbe probe;
    QVERIFY(probe.connect(server.odbcConnectionString()));
    QElapsedTimer timer;
    // Timing starts after the connect, so only the batch round trip is measured. A result of at
    // least 400 ms shows the delay applies to ordinary batches.
    timer.start();
    QVERIFY(probe.run(QStringLiteral("SELECT 1")).ok);
    QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    // The delay can be changed by a statement. Once it is set to 0, the next batch must come back
    // in under 400 ms.
    QVERIFY(probe.run(QStringLiteral("STANDIN FAULT DELAY 0")).ok);
    timer.restart();
    QVERIFY(probe.run(QStringLiteral("SELECT 1")).ok);
    QVERIFY2(timer.elapsed() < 400, qPrintable(QString::number(timer.elapsed())));
}

void StandinClientsTest::parsesTheCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");   // empty: accepted
    QTest::addColumn<QString>("summary"); // port, browser port, logins, seed, rows, encryption
    // The summary is built in parsesTheCommandLine from six values. They are the port, the browser
    // port (-1 in rows without a Browser option), the logins joined by commas, seed as 0 or 1,
    // rows, and encryption as off or mode:certificate:key.
    QTest::newRow("defaults") << QStringList{"--data", "d"} << ""
                              << "0 -1 sa:vqx 0 0 off";
    // Given logins replace the default sa:vqx entirely. Everything after the first colon is the
    // password, so SA:x:y keeps x:y, and u: has an empty one. The user SA comes back as sa.
    QTest::newRow("logins replace the default")
        << QStringList{"--data", "d", "--login", "SA:x:y", "--login", "u:"} << ""
        << "0 -1 sa:x:y,u: 0 0 off";
    // --browser alone picks port 1434. --browser-port 0, in the next row, stays 0 and does not
    // switch the Browser off.
    QTest::newRow("browser on its own port") << QStringList{"--data", "d", "--browser"} << ""
                                             << "0 1434 sa:vqx 0 0 off";
    QTest::newRow("browser port") << QStringList{"--data", "d", "--browser-port", "0", "--port", "1433"} << ""
                                  << "1433 0 sa:vqx 0 0 off";
    QTest::newRow("seed with rows") << QStringList{"--data", "d", "--seed-demo", "--rows", "100000"} << ""
                                    << "0 -1 sa:vqx 1 100000 off";
    QTest::newRow("encryption offered, key in its own file")
        << QStringList{"--data", "d", "--encryption", "offered", "--certificate", "c.pem", "--key", "k.pem"} << ""
        << "0 -1 sa:vqx 0 0 offered:c.pem:k.pem";
    QTest::newRow("encryption required, key in the certificate file")
        << QStringList{"--data", "d", "--encryption", "required", "--certificate", "both.pem"} << ""
        << "0 -1 sa:vqx 0 0 required:both.pem:";
    QTest::newRow("encryption without a certificate") << QStringList{"--data", "d", "--encryption", "offered"}
                                                      << "--encryption offered or required needs --certificate FILE"
                                                      << "";
    QTest::newRow("key without a certificate")
        << QStringList{"--data", "d", "--key", "k.pem"} << "--key goes with --certificate"
        << "";
    QTest::newRow("unknown encryption") << QStringList{"--data", "d", "--encryption", "on"}
                                        << "--encryption takes off, offered or required, got on"
                                        << "";
    QTest::newRow("no data folder") << QStringList{"--port", "1"} << "--data DIR is required"
                                    << "";
    // 70000 is above 65535. -1 is rejected with the same message, since it is not read as a port
    // number.
    QTest::newRow("port out of range") << QStringList{"--data", "d", "--port", "70000"}
                                       << "--port: not a port number: 70000"
                                       << "";
    QTest::newRow("port not a number") << QStringList{"--data", "d", "--port", "-1"} << "--port: not a port number: -1"
                                       << "";
    // An option at the very end with no value after it is an error.
    QTest::newRow("value missing") << QStringList{"--data", "d", "--port"} << "--port needs a value"
                                   << "";
    QTest::newRow("login without password")
        << QStringList{"--data", "d", "--login", "sa"} << "--login takes USER:PASSWORD, got sa"
        << "";
    QTest::newRow("rows without seeding") << QStringList{"--data", "d", "--rows", "5"} << "--rows goes with --seed-demo"
                                          << "";
    QTest::newRow("unknown option") << QStringList{"--data", "d", "--verbose"} << "unknown option: --verbose"
                                    << "";
}

void StandinClientsTest::parsesTheCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, summary);
    // parseOptions takes standard strings. The vector holds only the options, with no program name
    // in front.
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    yorsabat::standin::ServerOptions options;
    bool seed = false, help = false;
    long rows = 0;
    std::string message;
    // seed, rows and help are out-parameters the parser fills alongside options. On failure,
    // message holds the text compared below.
    const bool ok = yorsabat::standin::parseOptions(argv, options, seed, rows, help, message);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        QCOMPARE(QString::fromStdString(message), error);
        return;
    }
    QStringList logins;
    // The logins are kept as user/password pairs in the order given, and the joined summary
    // compares that order.
    for (const auto &[user, password] : options.logins)
        logins.append(QString::fromStdString(user + ":" + password));
    using yorsabat::standin::Encryption;
    // keyFile is empty when only --certificate was given, so such a summary ends with a colon.
    const QString encryption =
        options.encryption == Encryption::Off
            ? QStringLiteral("off")
            : QStringLiteral("%1:%2:%3")
                  .arg(options.encryption == Encryption::Offered ? QStringLiteral("offered")
                                                                 : QStringLiteral("required"),
                       QString::fromStdString(options.certificateFile), QString::fromStdString(options.keyFile));
    // Each arg call fills the lowest remaining placeholder, so the six values land in %1 to %6 in
    // order.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(options.port)
                 .arg(options.browserPort)
                 .arg(logins.join(QLatin1Char(',')))
                 .arg(int(seed))
                 .arg(rows)
                 .arg(encryption),
             summary);
}

void StandinClientsTest::survivesMalformedInput_data()
{
    QTest::addColumn<QString>("encryption"); // the stand-in's --encryption
    QTest::addColumn<QByteArray>("bytes");
    // Builds a packet with an 8-byte header. The header holds the type, the byte 0x01, the total
    // length in big-endian order and four zero bytes, and the payload follows. For example, a
    // 20-byte payload gives a length of 28, written as bytes 0x00 and 0x1C.
    auto packet = [](char type, const QByteArray &payload) {
        QByteArray p;
        const int length = payload.size() + 8;
        p.append(type).append(char(0x01)).append(char(length >> 8)).append(char(length & 0xFF));
        p.append(QByteArray(4, '\0')).append(payload);
        return p;
    };
    // The length field says 3, which is less than the 8-byte header itself.
    QTest::newRow("header shorter than itself") << "off" << QByteArray("\x12\x01\x00\x03\x00\x00\x00\x00", 8);
    // A header announcing 4096 bytes, then three bytes of payload and the end of the stream.
    QTest::newRow("truncated packet") << "off" << QByteArray("\x12\x01\x10\x00\x00\x00\x00\x00", 8) + QByteArray("abc");
    QTest::newRow("login too short") << "off" << packet(0x10, QByteArray(20, 'x'));
    // 94 zero bytes form the login payload. The loop overwrites 4-byte groups starting at offsets
    // 36, 40 and so on up to 86.
    QByteArray login(94, '\0');
    for (int at = 36; at < 90; at += 4) { // every offset and length far beyond the packet
        login[at] = char(0xF0);
        login[at + 1] = char(0xFF);
        login[at + 2] = char(0xFF);
        login[at + 3] = char(0x7F);
    }
    QTest::newRow("login with wild offsets") << "off" << packet(0x10, login);
    QTest::newRow("batch before login") << "off" << packet(0x01, QByteArray("S\0E\0L\0", 6));
    // Fifty copies of a 9-byte pattern give 450 bytes.
    QTest::newRow("random bytes") << "off" << QByteArray::fromHex("deadbeef00ff12a5c3").repeated(50);
    // A PRELOGIN whose ENCRYPTION option is the given byte (VERSION first, as clients send it).
    auto prelogin = [&](char encryption) {
        // The encryption byte is the last byte of the payload and comes after the fixed option
        // bytes.
        return packet(0x12, QByteArray("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11)
                                + QByteArray("\x07\x04\x00\x00\x00\x00", 6) + QByteArray(1, encryption));
    };
    // The packet following the PRELOGIN holds a few fixed bytes and then 300 filler bytes of 'x'.
    QTest::newRow("TLS: garbage for a handshake")
        << "offered" << prelogin(1) + packet(0x12, QByteArray::fromHex("16030100ff0100").append(300, 'x'));
    // Both rows send the wild-offset login right after the PRELOGIN, with no handshake in between.
    QTest::newRow("TLS: a login in clear once encryption was agreed") << "offered" << prelogin(0) + packet(0x10, login);
    QTest::newRow("TLS: a login in clear to a server that requires encryption")
        << "required" << prelogin(2) + packet(0x10, login);
}

void StandinClientsTest::survivesMalformedInput()
{
    QFETCH(QString, encryption);
    QFETCH(QByteArray, bytes);
    StandinServer server(StandinServer::Options{
        false, 0, m_certificates.standinArguments(encryption, encryption == "off" ? "" : "self")});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    {
        // A raw TCP client: the server must answer with at most a refusal and go on serving.
        net::Socket s;
        net::Peer to;
        QVERIFY(net::makePeer("127.0.0.1", server.port(), to));
        QVERIFY(net::connectTcp(to, s));
        // The outcome of the write is not checked; only how the server behaves afterwards matters
        // here.
        s.writeAll(bytes.constData(), std::size_t(bytes.size()));
        // The server gets up to 300 ms to answer or close. Nothing it sends is read, and the
        // socket goes out of scope at the end of the block.
        s.waitReadable(300);
    }
    // A normal login and batch afterwards show the server still serves new clients.
    OdbcProbe probe;
    QVERIFY2(probe.connect(server.odbcConnectionString()), qPrintable(probe.connectError()));
    QVERIFY(probe.run(QStringLiteral("SELECT 1")).ok);
}

QTEST_GUILESS_MAIN(StandinClientsTest)
#include "tst_clients.moc"

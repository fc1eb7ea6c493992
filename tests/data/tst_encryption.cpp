// Encrypted connections against the stand-in speaking TLS, through the FreeTDS
// driver, with a relay in between that records every byte on the wire.
#include "data/CertificateProbe.h"
#include "data/ClientSockets.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "core/Error.h"
#include "tests/support/ByteRelay.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace yorsabat;
using namespace yorsabat::data;
using namespace yorsabat::data;
using testing::ByteRelay;
using testing::StandinServer;
using testing::TestCertificates;

namespace {

const QString kUser = QStringLiteral("denetci");
const QString kPassword = QStringLiteral("Şifre-Gizli-7");
// Turkish text that only the server's answer carries: the statement holds code points.
const QString kRowsText = QStringLiteral("Çağrı Şükrü");
const QString kQuery = QStringLiteral("SELECT char(199, 97, 287, 114, 305, 32, 350, 252, 107, 114, 252) AS ad");

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The password as LOGIN7 carries it: each byte's halves swapped, then XOR 0xA5.
QByteArray scrambled(const QString &password)
{
    QByteArray bytes = utf16(password);
    for (char &c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>((((b & 0x0F) << 4) | (b >> 4)) ^ 0xA5);
    }
    return bytes;
}

enum class Outcome { Encrypted, LoginOnly, Plain, Refused };

#ifdef Q_OS_UNIX
// A loopback listener whose backlog is full: the kernel drops a new
// connect's SYN, so a blocking connect to it waits for minutes.
struct FullBacklog
{
    int listener = -1;
    std::vector<int> fillers;
    sockaddr_in address{};

    FullBacklog() = default;
    FullBacklog(const FullBacklog &) = delete;
    FullBacklog &operator=(const FullBacklog &) = delete;
    ~FullBacklog() { close(); }

    bool make()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return false;
        for (int i = 0; i < 16; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            if (filler < 0)
                return false;
            fillers.push_back(filler);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            pollfd p{filler, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) // still no answer: nothing more is taken
                return true;
        }
        return false;
    }

    int port() const { return ntohs(address.sin_port); }

    void close()
    {
        for (const int fd : fillers)
            ::close(fd);
        fillers.clear();
        if (listener >= 0)
            ::close(listener);
        listener = -1;
    }
};
#endif

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestRoadEncryption : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void modePrefixCertificate_data();
    void modePrefixCertificate();
    void probeKeepsItsDeadline();
    void connectTriesEveryAddress();

private:
    TestCertificates m_certificates;
};

void TestRoadEncryption::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorText()));
    // The trusted certificates: the test authority only.
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_certificates.authority()));
}

void TestRoadEncryption::cleanupTestCase() { qunsetenv("SSL_CERT_FILE"); }

void TestRoadEncryption::modePrefixCertificate_data()
{
    QTest::addColumn<QString>("mode");        // the stand-in's --encryption
    QTest::addColumn<QString>("prefix");      // before "User ID=..."
    QTest::addColumn<QString>("certificate"); // the stand-in's certificate
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("message"); // part of the error of a refused connect

    const QString nothing = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;");
    const QString encryption = nothing + QStringLiteral("Use Encryption for Data=True;");
    const QString trusting = encryption + QStringLiteral("Trust Server Certificate=True;");
    const QString cannot = QStringLiteral("Sunucu şifrelemeyi desteklemiyor");
    const QString untrusted = QStringLiteral("güvenilen bir sertifika makamınca imzalanmamış");
    const QString wrongName = QStringLiteral("\"127.0.0.1\" adına değil, elsewhere.example adına");

    // A server without encryption: connects in clear unless everything must be encrypted.
    QTest::newRow("off, nothing") << "off" << nothing << "" << Outcome::Plain << "";
    QTest::newRow("off, encryption") << "off" << encryption << "" << Outcome::Refused << cannot;
    QTest::newRow("off, encryption, trust") << "off" << trusting << "" << Outcome::Refused << cannot;

    // A server that offers it: the login always, the rest when asked, the certificate checked when asked.
    QTest::newRow("offered, nothing, self-signed") << "offered" << nothing << "self" << Outcome::LoginOnly << "";
    QTest::newRow("offered, nothing, trusted") << "offered" << nothing << "trusted" << Outcome::LoginOnly << "";
    QTest::newRow("offered, nothing, wrong name") << "offered" << nothing << "wrongname" << Outcome::LoginOnly << "";
    QTest::newRow("offered, encryption, self-signed")
        << "offered" << encryption << "self" << Outcome::Refused << untrusted;
    QTest::newRow("offered, encryption, trusted") << "offered" << encryption << "trusted" << Outcome::Encrypted << "";
    QTest::newRow("offered, encryption, wrong name")
        << "offered" << encryption << "wrongname" << Outcome::Refused << wrongName;
    QTest::newRow("offered, encryption, trust, self-signed")
        << "offered" << trusting << "self" << Outcome::Encrypted << "";
    QTest::newRow("offered, encryption, trust, trusted")
        << "offered" << trusting << "trusted" << Outcome::Encrypted << "";
    QTest::newRow("offered, encryption, trust, wrong name")
        << "offered" << trusting << "wrongname" << Outcome::Encrypted << "";

    // A server that requires it: everything encrypted; the certificate checked only when the prefix asks.
    QTest::newRow("required, nothing, self-signed") << "required" << nothing << "self" << Outcome::Encrypted << "";
    QTest::newRow("required, nothing, trusted") << "required" << nothing << "trusted" << Outcome::Encrypted << "";
    QTest::newRow("required, nothing, wrong name") << "required" << nothing << "wrongname" << Outcome::Encrypted << "";
    QTest::newRow("required, encryption, self-signed")
        << "required" << encryption << "self" << Outcome::Refused << untrusted;
    QTest::newRow("required, encryption, trusted") << "required" << encryption << "trusted" << Outcome::Encrypted << "";
    QTest::newRow("required, encryption, wrong name")
        << "required" << encryption << "wrongname" << Outcome::Refused << wrongName;
    QTest::newRow("required, encryption, trust, self-signed")
        << "required" << trusting << "self" << Outcome::Encrypted << "";
    QTest::newRow("required, encryption, trust, trusted")
        << "required" << trusting << "trusted" << Outcome::Encrypted << "";
    QTest::newRow("required, encryption, trust, wrong name")
        << "required" << trusting << "wrongname" << Outcome::Encrypted << "";
}

void TestRoadEncryption::modePrefixCertificate()
{
    QFETCH(QString, mode);
    QFETCH(QString, prefix);
    QFETCH(QString, certificate);
    QFETCH(Outcome, outcome);
    QFETCH(QString, message);

    StandinServer::Options options;
    options.extraArguments = QStringList{QStringLiteral("--login"), kUser + u':' + kPassword}
                             + m_certificates.standinArguments(mode, certificate);
    StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));

    QByteArray up, down;
    QString error, rows;
    {
        ByteRelay relay(server.port());
        QVERIFY(relay.isListening());
        Connection connection;
        connection.setConnectionString(prefix
                                       + QStringLiteral("User ID=%1;Password=%2;Data Source=127.0.0.1,%3")
                                             .arg(kUser, kPassword)
                                             .arg(relay.port()));
        try {
            connection.open();
            Query query(connection, QStringLiteral("ADOQuery1"));
            query.setSql(kQuery);
            query.open();
            rows = query.result()->asText(0, 0);
            query.close();
            connection.close();
        } catch (const Error &e) {
            error = e.message();
        }
        up = relay.clientToServer();
        down = relay.serverToClient();
    }

    // Never the password in clear.
    QVERIFY(!up.isEmpty());
    QVERIFY(!up.contains(utf16(kPassword)));
    if (outcome == Outcome::Refused) {
        QVERIFY2(!error.isEmpty(), "connected");
        QVERIFY2(error.contains(message), qPrintable(error));
        if (message != QStringLiteral("Sunucu şifrelemeyi desteklemiyor"))
            QVERIFY2(error.contains(QStringLiteral("\"Trust Server Certificate=True\"")), qPrintable(error));
        // The connect ended before the login was sent.
        QVERIFY(!up.contains(utf16(kUser)));
        QVERIFY(!up.contains(scrambled(kPassword)));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows, kRowsText);
    switch (outcome) {
    case Outcome::Encrypted: // nothing readable on the wire
        QVERIFY(!up.contains(scrambled(kPassword)));
        QVERIFY(!up.contains(utf16(kUser)));
        QVERIFY(!up.contains(utf16(kQuery)));
        QVERIFY(!down.contains(utf16(kRowsText)));
        break;
    case Outcome::LoginOnly: // the login hidden; the statement and its rows in clear, as the client did not ask
        QVERIFY(!up.contains(scrambled(kPassword)));
        QVERIFY(!up.contains(utf16(kUser)));
        QVERIFY(up.contains(utf16(kQuery)));
        QVERIFY(down.contains(utf16(kRowsText)));
        break;
    case Outcome::Plain: // a server that cannot encrypt sees the login as the protocol scrambles it
        QVERIFY(up.contains(scrambled(kPassword)));
        QVERIFY(down.contains(utf16(kRowsText)));
        break;
    case Outcome::Refused:
        break;
    }
}

void TestRoadEncryption::probeKeepsItsDeadline()
{
#ifndef Q_OS_UNIX
    QSKIP("a full backlog is made with POSIX sockets");
#else
    FullBacklog stuck;
    QVERIFY2(stuck.make(), "the backlog did not fill");
    const int port = stuck.port();

    // Two looks at once, as two connects would take them: each ends by its deadline.
    constexpr int deadlineMs = 600;
    qint64 took[2] = {-1, -1};
    CertificateVerdict::Kind kinds[2] = {};
    auto look = [&](int i) {
        QElapsedTimer clock;
        clock.start();
        kinds[i] = probeServerCertificate(QStringLiteral("127.0.0.1"), port, QStringLiteral("127.0.0.1"),
                                          QStringLiteral("system"), deadlineMs)
                       .kind;
        took[i] = clock.elapsed();
    };
    std::thread other(look, 1);
    look(0);
    other.join();
    stuck.close();
    for (int i = 0; i < 2; ++i) {
        qInfo("look %d at a full backlog: %lld ms against a deadline of %d ms", i + 1, took[i], deadlineMs);
        QCOMPARE(kinds[i], CertificateVerdict::Unknown);
        QVERIFY2(took[i] >= deadlineMs - 50 && took[i] < deadlineMs + 400, qPrintable(QString::number(took[i])));
    }

    // A name that needs the resolver, and nobody listening: told at once, no wait.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(probeServerCertificate(QStringLiteral("localhost"), port, QStringLiteral("localhost"),
                                    QStringLiteral("system"), 5000)
                 .kind,
             CertificateVerdict::Unknown);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    // And through the resolver to a server that answers: the look goes on to the certificate.
    StandinServer::Options options;
    options.extraArguments = m_certificates.standinArguments(QStringLiteral("offered"), QStringLiteral("wrongname"));
    StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const CertificateVerdict verdict = probeServerCertificate(
        QStringLiteral("localhost"), server.port(), QStringLiteral("localhost"), m_certificates.authority(), 5000);
    QCOMPARE(verdict.kind, CertificateVerdict::WrongName);
    QVERIFY2(verdict.detail.contains(QStringLiteral("elsewhere.example")), qPrintable(verdict.detail));
#endif
}

void TestRoadEncryption::connectTriesEveryAddress()
{
#ifndef Q_OS_UNIX
    QSKIP("a full backlog is made with POSIX sockets");
#else
    // A name with two addresses, the first one stuck: the second still gets
    // its turn within the deadline.
    FullBacklog stuck;
    QVERIFY2(stuck.make(), "the backlog did not fill");
    const int answering = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(answering >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QCOMPARE(::bind(answering, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(answering, 4), 0);
    QCOMPARE(::getsockname(answering, reinterpret_cast<sockaddr *>(&address), &size), 0);

    std::vector<data::sockets::ResolvedAddress> addresses(2);
    for (int i = 0; i < 2; ++i) {
        addresses[i].family = AF_INET;
        addresses[i].socketType = SOCK_STREAM;
        std::memcpy(&addresses[i].address, i == 0 ? &stuck.address : &address, sizeof address);
        addresses[i].length = int(sizeof address);
    }
    QElapsedTimer clock;
    clock.start();
    const data::sockets::Socket connected = data::sockets::connectToAny(addresses, QDeadlineTimer(1000));
    const qint64 took = clock.elapsed();
    QVERIFY(connected != data::sockets::kNoSocket);
    sockaddr_in peer{};
    size = sizeof peer;
    QCOMPARE(::getpeername(connected, reinterpret_cast<sockaddr *>(&peer), &size), 0);
    QCOMPARE(ntohs(peer.sin_port), ntohs(address.sin_port));
    // The stuck address had its half of the time, no more.
    QVERIFY2(took >= 450 && took < 800, qPrintable(QString::number(took)));
    ::close(connected);
    ::close(answering);
#endif
}

QTEST_GUILESS_MAIN(TestRoadEncryption)
#include "tst_encryption.moc"

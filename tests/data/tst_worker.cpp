// Statements on the connection's worker thread: the waiting thread keeps its
// event loop, Cancel stops a statement at the server, a time limit is there
// for whoever asks, and every batch keeps the server's messages and counts.
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "core/Error.h"
#include "tests/support/StandinServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace yorsabat::data;
using namespace yorsabat::data;
using yorsabat::testing::StandinServer;
using Kind = ServerMessage::Kind;

namespace {

// The exact message the Error carries when Cancel stops a statement. The tests compare against it
// to tell a cancel apart from a time limit or a killed session, which must give some other,
// non-empty message.
const QString kCancelled = QStringLiteral("İşlem iptal edildi.");

// Runs the step and returns the message of a yorsabat::Error it throws, or an empty string when it
// returns normally, so empty means success. Exceptions of other types are not caught.
QString errorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const yorsabat::Error &e) {
        return e.message();
    }
    return QString();
}

// The messages without the login's and USE's "Changed ... context" notes,
// which only say what the row's database already says.
QList<ServerMessage> withoutContextNotes(const QList<ServerMessage> &messages)
{
    // Only Info messages numbered 5701 or 5703 are dropped; errors and counts with those numbers,
    // and everything else, keep their place and order.
    QList<ServerMessage> kept;
    for (const ServerMessage &m : messages)
        if (!(m.kind == Kind::Info && (m.native == 5701 || m.native == 5703)))
            kept.append(m);
    return kept;
}

// Builds an expected Info entry, as a PRINT or a severity-10 RAISERROR gives, with the state fixed
// at "01000". Fields not set keep ServerMessage's defaults, and equality with a received message
// compares those too.
ServerMessage info(const QString &database, const QString &text, int native)
{
    ServerMessage m;
    m.kind = Kind::Info;
    m.database = database;
    m.text = text;
    m.state = QStringLiteral("01000");
    m.native = native;
    return m;
}

// Builds an expected count entry. The returned flag tells rows a SELECT gave from rows a change
// touched: in messagesAndCountsInOrder the UPDATE is (3, false) and the SELECT is (5, true).
ServerMessage count(const QString &database, qint64 rows, bool returned)
{
    ServerMessage m;
    m.kind = Kind::RowCount;
    m.database = database;
    m.rows = rows;
    m.returned = returned;
    return m;
}

// One pipe-separated line per message: kind, database, text, state, native, rows and returned. A
// failed list comparison then prints what actually came back.
QString describe(const QList<ServerMessage> &messages)
{
    QStringList lines;
    for (const ServerMessage &m : messages)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(int(m.kind))
                     .arg(m.database, m.text, m.state)
                     .arg(m.native)
                     .arg(m.rows)
                     .arg(m.returned);
    return lines.join(u'\n');
}

} // namespace

class TestDataWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cancelStopsALongStatementAndTheConnectionGoesOn();
    void timersFireWhileAStatementRuns();
    void noStatementSlipsInWhileOneWaits();
    void messagesAndCountsInOrder();
    void failedBatchKeepsItsMessages();
    void timeLimitOnlyWhenAsked();
    void serverDroppingALongStatementReconnectsNextTime();
    void reconnectElsewhereRefusesATextForItsDatabase();

private:
    // Shared by every test slot and started once in initTestCase. QtTest runs the slots in
    // declaration order, so MSGTEST's rows carry each earlier test's changes into the later ones.
    StandinServer m_server;
};

void TestDataWorker::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("setup"));
    // Seeds five rows, k 1 to 5 and v 10 to 50. Later tests count on exactly these: COUNT(*) is 5,
    // no v is 0, and the first v becomes 11 after one +1.
    q.setSql(QStringLiteral("CREATE DATABASE MSGTEST; USE MSGTEST; "
                            "CREATE TABLE t (k int, v int); "
                            "INSERT INTO t VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50)"));
    q.execSql();
}

void TestDataWorker::cancelStopsALongStatementAndTheConnectionGoesOn()
{
    Connection c;
    int opens = 0;
    // The connection is never opened by hand: the first execSql opens it, and this hook counts
    // each login. That is why opens reaches 1 without a call to open().
    c.setAfterConnect([&] { ++opens; });
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("USE MSGTEST"));
    q.execSql();

    q.setSql(QStringLiteral("WAITFOR DELAY '00:00:10'"));
    bool busySeen = false;
    // The timer can only fire while execSql waits because the waiting keeps this thread's event
    // loop running. The 1300 ms bound leaves about a second after the 300 ms cancel for the server
    // to stop the ten-second wait.
    QTimer::singleShot(300, [&] {
        busySeen = c.isBusy();
        c.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(errorOf([&] { q.execSql(); }), kCancelled);
    QVERIFY2(clock.elapsed() < 1300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(busySeen);
    // Once the cancelled statement has returned, the connection is no longer busy, so the next
    // statement may start.
    QVERIFY(!c.isBusy());
    QCOMPARE(q.lastBatch().outcome, BatchRecord::Outcome::Cancelled);
    QCOMPARE(q.lastBatch().error, kCancelled);

    // Same connection, same database, no new login.
    q.setSql(QStringLiteral("SELECT DB_NAME() AS db, COUNT(*) AS n FROM t"));
    q.open();
    QCOMPARE(q.result()->asText(0, 0), QStringLiteral("MSGTEST"));
    QCOMPARE(q.result()->asInteger(0, 1), 5);
    QVERIFY(c.isOpen());
    // Still one login: the cancel ended the statement, not the session, which is why DB_NAME()
    // still reports MSGTEST.
    QCOMPARE(opens, 1);

    // A Cancel while nothing runs does nothing to the next statement.
    c.cancel();
    q.setSql(QStringLiteral("SELECT 1 AS n"));
    q.open();
    QCOMPARE(q.result()->asInteger(0, 0), 1);
}

void TestDataWorker::timersFireWhileAStatementRuns()
{
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    c.open();
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("WAITFOR DELAY '00:00:03'"));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    q.execSql();
    const qint64 elapsed = clock.elapsed();
    timer.stop();
    // The 2900 ms floor shows the statement really waited on the server. A 50 ms timer over three
    // seconds gives about 60 ticks, and 30 leaves room for a slow machine.
    QVERIFY2(elapsed >= 2900, qPrintable(QString::number(elapsed)));
    // About 60 ticks; a thread blocked on the network would give none.
    QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
}

void TestDataWorker::noStatementSlipsInWhileOneWaits()
{
    // A window that stays usable during a command (the result window's
    // editing) tries to write while the command's statement is awaited.
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    Query command(c, QStringLiteral("ADOQuery1"));
    // Both queries share one connection, and the edit starts 200 ms in, inside the command's
    // one-second wait.
    Query edit(c, QStringLiteral("ADOQuery1"));
    command.setSql(QStringLiteral("USE MSGTEST; WAITFOR DELAY '00:00:01'; SELECT COUNT(*) AS n FROM t"));
    edit.setSql(QStringLiteral("UPDATE t SET v = 0"));
    QString editError;
    // The timer fires inside command.open()'s event loop, so edit.execSql runs on the same thread
    // while a statement is outstanding. It must be refused with the "başka bir komut" message
    // instead of being sent.
    QTimer::singleShot(200, [&] { editError = errorOf([&] { edit.execSql(); }); });
    command.open();
    QVERIFY2(editError.contains(QStringLiteral("başka bir komut")), qPrintable(editError));
    QCOMPARE(command.result()->asInteger(0, 0), 5);
    // Nothing of the refused statement reached the server.
    Query check(c, QStringLiteral("check"));
    check.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM t WHERE v = 0"));
    check.open();
    // Zero rows with v = 0 holds only because the seeded values are 10 to 50 and the refused
    // UPDATE never ran.
    QCOMPARE(check.result()->asInteger(0, 0), 0);
}

void TestDataWorker::messagesAndCountsInOrder()
{
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    QList<BatchRecord> observed;
    c.setBatchObserver([&](const BatchRecord &r) { observed.append(r); });
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("USE MSGTEST"));
    q.execSql();
    // The record keeps the database the batch started in: master before the USE took effect.
    QCOMPARE(q.lastBatch().database, QStringLiteral("master"));

    // Expected here: the PRINT and the severity-10 RAISERROR come as Info, numbered 0 and 50000.
    // The UPDATE gives a change count of 3, the SELECT a returned count of 5. The last PRINT is
    // tagged master because each message carries the database current when it arrived.
    q.setSql(QStringLiteral("PRINT 'başladı'\n"
                            "UPDATE t SET v = v + 1 WHERE k <= 3\n"
                            "SELECT k, v FROM t ORDER BY k\n"
                            "RAISERROR('uyarı', 10, 1)\n"
                            "USE master\n"
                            "PRINT 'bitti'"));
    q.execSql(); // as the batch run sends the editor's text

    const BatchRecord &record = q.lastBatch();
    QCOMPARE(record.source, QStringLiteral("ADOQuery1"));
    QCOMPARE(record.database, QStringLiteral("MSGTEST"));
    QCOMPARE(record.outcome, BatchRecord::Outcome::Succeeded);
    QVERIFY(record.started.isValid());
    const QList<ServerMessage> expected{
        info(QStringLiteral("MSGTEST"), QStringLiteral("başladı"), 0),
        count(QStringLiteral("MSGTEST"), 3, false),
        count(QStringLiteral("MSGTEST"), 5, true),
        info(QStringLiteral("MSGTEST"), QStringLiteral("uyarı"), 50000),
        info(QStringLiteral("master"), QStringLiteral("bitti"), 0),
    };
    const QList<ServerMessage> got = withoutContextNotes(record.messages);
    QVERIFY2(got == expected, qPrintable(describe(record.messages)));
    // Only the UPDATE's change count adds up here; the SELECT's returned 5 does not.
    QCOMPARE(record.rowsAffected(), 3);

    // The connection tells its observer of every batch, the USE included.
    QCOMPARE(observed.size(), 2);
    QCOMPARE(observed.at(1).messages, record.messages);
    QCOMPARE(c.lastBatch().sql, record.sql);

    // Open keeps its rows and the messages up to them.
    q.setSql(QStringLiteral("USE MSGTEST\nPRINT 'satırlar'\nSELECT k, v FROM t ORDER BY k"));
    q.open();
    QCOMPARE(q.result()->rowCount(), 5);
    QCOMPARE(q.result()->asInteger(0, 1), 11);
    const QList<ServerMessage> opened{info(QStringLiteral("MSGTEST"), QStringLiteral("satırlar"), 0),
                                      count(QStringLiteral("MSGTEST"), 5, true)};
    QVERIFY2(withoutContextNotes(q.lastBatch().messages) == opened, qPrintable(describe(q.lastBatch().messages)));
    // With only a returned count and no change count, rowsAffected is -1, not 0.
    QCOMPARE(q.lastBatch().rowsAffected(), -1);
}

void TestDataWorker::failedBatchKeepsItsMessages()
{
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("ADOQuery1"));
    // The UPDATE sets v to itself, so the data stays as seeded. It still reports one row touched,
    // giving the (1, false) count.
    q.setSql(QStringLiteral("USE MSGTEST\nPRINT 'önce'\nUPDATE t SET v = v WHERE k = 1\nSELECT * FROM yok_tablo"));
    QVERIFY(errorOf([&] { q.execSql(); }).contains(QStringLiteral("yok_tablo")));
    const BatchRecord &record = q.lastBatch();
    QCOMPARE(record.outcome, BatchRecord::Outcome::Failed);
    QVERIFY(record.error.contains(QStringLiteral("yok_tablo")));
    const QList<ServerMessage> got = withoutContextNotes(record.messages);
    // The messages that came before the failing statement are kept in order, and its error follows
    // them as the third entry, tagged with the batch's database.
    QVERIFY2(got.size() == 3, qPrintable(describe(record.messages)));
    QCOMPARE(got.at(0), info(QStringLiteral("MSGTEST"), QStringLiteral("önce"), 0));
    QCOMPARE(got.at(1), count(QStringLiteral("MSGTEST"), 1, false));
    QCOMPARE(got.at(2).kind, Kind::Error);
    QCOMPARE(got.at(2).native, 208);
    QCOMPARE(got.at(2).database, QStringLiteral("MSGTEST"));
}

void TestDataWorker::timeLimitOnlyWhenAsked()
{
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("ADOQuery11"));
    // A timeout of 0 is the default and means no limit.
    QCOMPARE(q.timeout(), 0);
    q.setTimeout(1);
    q.setSql(QStringLiteral("WAITFOR DELAY '00:00:05'"));
    QElapsedTimer clock;
    clock.start();
    const QString error = errorOf([&] { q.execSql(); });
    // A timeout must fail with its own message, not the cancel text, and within 3 s of a 1 s
    // limit. The outcome is Failed, not Cancelled.
    QVERIFY2(!error.isEmpty() && error != kCancelled, qPrintable(error));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(q.lastBatch().outcome, BatchRecord::Outcome::Failed);

    // Without the limit the same connection waits the statement out.
    q.setTimeout(0);
    q.setSql(QStringLiteral("WAITFOR DELAY '00:00:01.500'; SELECT 2 AS n"));
    clock.restart();
    q.open();
    // With the limit back at 0, the 1.5 s wait runs to its end, allowing 100 ms for timer
    // granularity, and the SELECT after it still returns.
    QVERIFY(clock.elapsed() >= 1400);
    QCOMPARE(q.result()->asInteger(0, 0), 2);
}

void TestDataWorker::serverDroppingALongStatementReconnectsNextTime()
{
    Connection c;
    int opens = 0;
    c.setAfterConnect([&] { ++opens; });
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("SELECT @@SPID AS spid"));
    q.open();
    const qint64 spid = q.result()->asInteger(0, 0);

    // Another session ends this one while its statement waits.
    Connection other;
    other.setConnectionString(m_server.oleDbConnectionString());
    Query killer(other, QStringLiteral("killer"));
    QString killError;
    // The KILL runs on another connection, so this connection's busy state does not refuse it,
    // even though it runs inside q.execSql's event loop.
    QTimer::singleShot(300, [&] {
        killer.setSql(QStringLiteral("KILL %1").arg(spid));
        killError = errorOf([&] { killer.execSql(); });
    });
    q.setSql(QStringLiteral("WAITFOR DELAY '00:00:10'"));
    QElapsedTimer clock;
    clock.start();
    const QString error = errorOf([&] { q.execSql(); });
    QVERIFY2(killError.isEmpty(), qPrintable(killError));
    QVERIFY2(!error.isEmpty() && error != kCancelled, qPrintable(error));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // A session ended by the server leaves the connection closed. The next open logs in again,
    // which the hook counts as the second login.
    QVERIFY(!c.isOpen());

    q.setSql(QStringLiteral("SELECT 7 AS n"));
    q.open();
    QCOMPARE(q.result()->asInteger(0, 0), 7);
    QCOMPARE(opens, 2);
}

void TestDataWorker::reconnectElsewhereRefusesATextForItsDatabase()
{
    Connection c;
    c.setConnectionString(m_server.oleDbConnectionString());
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("CREATE DATABASE BURADA"));
    q.execSql();
    q.setSql(QStringLiteral("USE BURADA; SELECT @@SPID AS spid"));
    q.open();
    const qint64 spid = q.result()->asInteger(0, 0);
    // The query asks to run in this database. BURADA matches it regardless of case, so the open
    // below runs.
    q.setDatabase(QStringLiteral("burada")); // names compare without case
    q.setSql(QStringLiteral("SELECT DB_NAME()"));
    q.open();

    Connection other;
    other.setConnectionString(m_server.oleDbConnectionString());
    Query killer(other, QStringLiteral("killer"));
    killer.setSql(QStringLiteral("KILL %1").arg(spid));
    killer.execSql();
    QVERIFY(!errorOf([&] { q.open(); }).isEmpty()); // the link is gone
    // The connection comes up again in the login's default database: nothing is sent there.
    const QString refused = errorOf([&] { q.open(); });
    QCOMPARE(refused, Connection::wrongDatabaseMessage(QStringLiteral("burada"), QStringLiteral("master")));
    QVERIFY(q.lastBatch().messages.isEmpty());
    QCOMPARE(q.lastBatch().outcome, BatchRecord::Outcome::Failed);
    // An empty database name removes the requirement, and the statement runs in master.
    q.setDatabase({});
    q.open();
    QCOMPARE(q.result()->asText(0, 0), QStringLiteral("master"));
}

QTEST_GUILESS_MAIN(TestDataWorker)
#include "tst_worker.moc"

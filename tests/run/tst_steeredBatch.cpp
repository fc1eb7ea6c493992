// The batch run as the run options steer it, against the stand-in server over
// the real driver: continue on error, one transaction per database, GO lines,
// the run log rows that each batch leaves, and several connections at once.
#include "core/Error.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/OdbcBatch.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "tests/support/BatchProgressDoubles.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "run/ui/BatchRunner.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "run/SharedQuery.h"
#include "tests/support/Step.h"

#include <QtTest>

#include <QSet>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

using namespace yorsabat;
using namespace yorsabat::data;
using namespace yorsabat::run;

namespace {

// An allocation that fails on cue: the next one of exactly this size made
// off the main thread throws std::bad_alloc.
std::atomic<std::size_t> g_failingSize{0};
std::atomic<std::thread::id> g_mainThread;

} // namespace

void *operator new(std::size_t size)
{
    std::size_t failing = g_failingSize.load(std::memory_order_relaxed);
    if (failing != 0 && size == failing && std::this_thread::get_id() != g_mainThread.load()
        && g_failingSize.compare_exchange_strong(failing, 0))
        throw std::bad_alloc();
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// mingw's GCC takes the replaced operator new for a mismatched allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *memory) noexcept { std::free(memory); }

void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

class SteeredBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void continueModeRunsPastFailingDatabases();
    void transactionKeepsNothingOfAFailingDatabase_data();
    void transactionKeepsNothingOfAFailingDatabase();
    void transactionCommitsASucceedingDatabase();
    void goLinesSplitTheScriptIntoBatches();
    void withoutSplittingTheServerRefusesGo();
    void parallelConnectionsDoEachDatabaseOnce_data();
    void parallelConnectionsDoEachDatabaseOnce();
    void cancelLeavesTheUndoneDatabasesChecked();
    void aReportBoxKeepsTheRunOnTheSharedConnection();
    void scriptTransactionsAreCheckedByTheirCount_data();
    void scriptTransactionsAreCheckedByTheirCount();
    void cancelRightAfterUseSendsNoBatch();
    void parallelRowsReachTheLogBatchByBatch();
    void allocationFailureOnAConnectionsThreadFailsOneTurn_data();
    void allocationFailureOnAConnectionsThreadFailsOneTurn();

private:
    // Runs a statement over a connection of its own, as another user would see the data.
    QString scalarElsewhere(const QString &database, const QString &sql);
    void createDatabases(const QStringList &names, const QString &setup = {});
    std::unique_ptr<BatchRunner> runner(BatchProgress &progress);
    // Each database's check mark beside its rows in T: a database is done
    // exactly when it is unchecked and holds one row.
    void verifyDoneOnceWhereUnchecked(const QStringList &names, int failing, int expectedFailingRows);

    std::unique_ptr<testing::StandinServer> m_server;
    std::unique_ptr<data::Connection> m_connection;
    std::unique_ptr<data::Query> m_query;
    std::unique_ptr<ServerSharedQuery> m_shared;
    std::unique_ptr<RunLog> m_log;
    std::unique_ptr<RunRecorder> m_recorder;

    plain::CheckList m_list;
    plain::Toggle m_detailed, m_summary;
    plain::Editor m_editor;
    plain::StatusLine m_status;
    plain::BusyCursor m_busy;
};

void SteeredBatchTest::initTestCase()
{
    g_mainThread = std::this_thread::get_id();
    m_server = std::make_unique<testing::StandinServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void SteeredBatchTest::init()
{
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    STEP(m_connection->open());
    m_query = std::make_unique<data::Query>(*m_connection, QStringLiteral("ADOQuery1"));
    m_shared = std::make_unique<ServerSharedQuery>(*m_query, *m_connection);
    m_log = std::make_unique<RunLog>();
    m_recorder = std::make_unique<RunRecorder>(*m_log);
    m_connection->setBatchObserver([this](const data::BatchRecord &record) { m_recorder->record(record); });
    m_list = {};
    m_detailed = {};
    m_summary = {};
    m_editor = {};
    m_status = {};
    m_busy = {};
}

void SteeredBatchTest::cleanup()
{
    m_connection->setBatchObserver({});
    m_shared.reset();
    m_query.reset();
    m_connection.reset();
    m_recorder.reset();
    m_log.reset();
}

QString SteeredBatchTest::scalarElsewhere(const QString &database, const QString &sql)
{
    data::Connection other;
    other.setConnectionString(m_server->oleDbConnectionString());
    data::Query query(other, QStringLiteral("probe"));
    query.setSql(QStringLiteral("USE [%1]\n%2").arg(database, sql));
    try {
        query.open();
    } catch (const Error &e) {
        return QStringLiteral("error: ") + e.message();
    }
    return query.result()->asText(0, 0);
}

void SteeredBatchTest::createDatabases(const QStringList &names, const QString &setup)
{
    data::Connection other;
    other.setConnectionString(m_server->oleDbConnectionString());
    data::Query query(other, QStringLiteral("setup"));
    for (const QString &name : names) {
        QString sql = QStringLiteral("CREATE DATABASE [%1]").arg(name);
        if (!setup.isEmpty())
            sql += QStringLiteral("\nUSE [%1]\n%2").arg(name, setup);
        query.setSql(sql);
        query.execSql();
        m_list.items.append({name, true});
    }
}

std::unique_ptr<BatchRunner> SteeredBatchTest::runner(BatchProgress &progress)
{
    auto made = std::make_unique<BatchRunner>(
        *m_shared, BatchRunner::Controls{m_list, m_detailed, m_summary, m_editor, m_status, m_busy, progress});
    made->setRecorder(m_recorder.get());
    return made;
}

void SteeredBatchTest::continueModeRunsPastFailingDatabases()
{
    // The second and fourth already hold the table, so creating it fails there.
    createDatabases({"C1", "C2", "C3", "C4", "C5"});
    for (const QString &name : {QStringLiteral("C2"), QStringLiteral("C4")})
        QCOMPARE(scalarElsewhere(name, QStringLiteral("CREATE TABLE CT (N int); SELECT 1")), QStringLiteral("1"));

    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.continueOnError = true;
    batch->setOptions(options);
    int shown = 0;
    batch->setFailuresShown([&] { ++shown; });
    m_editor.setText(QStringLiteral("CREATE TABLE CT (N int)"));

    QString message;
    try {
        batch->run();
    } catch (const Error &e) {
        message = e.message();
    }
    QCOMPARE(message,
             QStringLiteral("3 veritabanı tamamlandı, 2 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü"));
    QCOMPARE(shown, 1);
    QList<bool> checks;
    for (const auto &item : m_list.items)
        checks << item.second;
    QCOMPARE(checks, (QList<bool>{false, true, false, true, false}));
    QCOMPARE(m_status.writes, (QStringList{"C1", "C3", "C5"}));

    // One row per database, in order, the failures saying why.
    QCOMPARE(m_log->size(), 5);
    QStringList rows;
    for (qsizetype i = 0; i < m_log->size(); ++i)
        rows << m_log->at(i).database + u' ' + m_log->at(i).resultText().left(6);
    QCOMPARE(rows, (QStringList{"C1 Tamam", "C2 Hata: ", "C3 Tamam", "C4 Hata: ", "C5 Tamam"}));
    QVERIFY2(m_log->at(1).error.contains(QLatin1String("CT")), qPrintable(m_log->at(1).error));
    QVERIFY(m_log->at(1).messages.isEmpty()); // the error is the result, not a message too
    QCOMPARE(m_log->at(0).what, QStringLiteral("CREATE TABLE CT (N int)"));

    // Pressing "Başlat" again runs exactly the failed ones.
    m_editor.setText(QStringLiteral("DROP TABLE CT"));
    STEP(batch->run());
    QCOMPARE(m_log->size(), 7);
    QCOMPARE(m_log->at(5).database, QStringLiteral("C2"));
    QCOMPARE(m_log->at(6).database, QStringLiteral("C4"));
    for (const auto &item : m_list.items)
        QVERIFY(!item.second);
}

void SteeredBatchTest::transactionKeepsNothingOfAFailingDatabase_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("rolledBackByUs"); // else XACT_ABORT already did

    // A run-time error: XACT_ABORT ends the transaction at the server.
    QTest::newRow("missing table") << "T1"
                                   << "INSERT INTO TT VALUES(1)\nINSERT INTO NO_SUCH VALUES(1)" << false;
    // RAISERROR and a syntax error leave it open: the tool rolls it back.
    QTest::newRow("raiserror") << "T2"
                               << "INSERT INTO TT VALUES(1)\nRAISERROR('dur', 16, 1)" << true;
    QTest::newRow("syntax in a later batch") << "T3"
                                             << "INSERT INTO TT VALUES(1)\nGO\nINSERT INTO TT VALUES(" << true;
}

void SteeredBatchTest::transactionKeepsNothingOfAFailingDatabase()
{
    QFETCH(QString, database);
    QFETCH(QString, script);
    QFETCH(bool, rolledBackByUs);

    createDatabases({database}, QStringLiteral("CREATE TABLE TT (N int)"));
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.transactionPerDatabase = true;
    batch->setOptions(options);
    m_editor.setText(script);
    QVERIFY_THROWS_EXCEPTION(Error, batch->run());

    QCOMPARE(m_list.items.first().second, true);
    QCOMPARE(scalarElsewhere(database, QStringLiteral("SELECT COUNT(*) FROM TT")), QStringLiteral("0"));
    bool rollbackRow = false;
    for (qsizetype i = 0; i < m_log->size(); ++i)
        rollbackRow |=
            m_log->at(i).what == u"ROLLBACK TRANSACTION" && m_log->at(i).outcome == RunLogEntry::Outcome::Done;
    QCOMPARE(rollbackRow, rolledBackByUs);
    // No transaction is left open: the shared connection can switch databases.
    STEP(m_shared->execSql(QStringLiteral("USE master")));
    QCOMPARE(m_shared->openTransactions(), 0);
}

void SteeredBatchTest::transactionCommitsASucceedingDatabase()
{
    createDatabases({"K1", "K2"}, QStringLiteral("CREATE TABLE TT (N int)"));
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.transactionPerDatabase = true;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("INSERT INTO TT VALUES(1)\nGO\nINSERT INTO TT VALUES(2)"));
    STEP(batch->run());

    for (const QString &name : {QStringLiteral("K1"), QStringLiteral("K2")})
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT SUM(N) FROM TT")), QStringLiteral("3"));
    // Only the user's batches are rows: two per database.
    QCOMPARE(m_log->size(), 4);
    QCOMPARE(m_log->at(1).what, QStringLiteral("INSERT INTO TT VALUES(2)"));
    QCOMPARE(m_log->at(1).rowsAffected, 1);
    QCOMPARE(m_shared->openTransactions(), 0);
}

void SteeredBatchTest::goLinesSplitTheScriptIntoBatches()
{
    createDatabases({"G1", "G2"});
    NoBatchProgress progress;
    auto batch = runner(progress);
    // CREATE then INSERT into the new table needs two batches on SQL Server;
    // "GO 3" sends the batch before it three times; a GO inside a string is text.
    m_editor.setText(QStringLiteral("CREATE TABLE GT (N int, S varchar(20))\n"
                                    "PRINT 'tablo hazır'\n"
                                    "go -- the table first\n"
                                    "INSERT INTO GT VALUES(1, 'a\nGO\nb')\n"
                                    "GO 3"));
    STEP(batch->run());

    for (const QString &name : {QStringLiteral("G1"), QStringLiteral("G2")}) {
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT SUM(N) FROM GT")), QStringLiteral("3"));
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT MAX(LEN(S)) FROM GT")), QStringLiteral("6"));
    }
    QCOMPARE(m_log->size(), 8); // four batches sent in each database
    QCOMPARE(m_log->at(0).messages, QStringLiteral("tablo hazır"));
    QCOMPARE(m_log->at(1).what, QStringLiteral("INSERT INTO GT VALUES(1, 'a"));
    QCOMPARE(m_log->at(3).rowsAffected, 1);
}

void SteeredBatchTest::withoutSplittingTheServerRefusesGo()
{
    createDatabases({"N1"});
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.splitAtGo = false;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("CREATE TABLE NT (N int)\nGO\nINSERT INTO NT VALUES(1)"));
    QVERIFY_THROWS_EXCEPTION(Error, batch->run());
    QCOMPARE(m_log->size(), 1);
    QCOMPARE(m_log->at(0).outcome, RunLogEntry::Outcome::Failed);
    QVERIFY(scalarElsewhere(QStringLiteral("N1"), QStringLiteral("SELECT COUNT(*) FROM NT")).startsWith(u"error"));
}

void SteeredBatchTest::verifyDoneOnceWhereUnchecked(const QStringList &names, int failing, int expectedFailingRows)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString rows = scalarElsewhere(names[i], QStringLiteral("SELECT COUNT(*) FROM T"));
        const bool checked = m_list.items.at(i).second;
        if (i == failing) {
            QVERIFY2(checked, qPrintable(names[i]));
            QCOMPARE(rows, QString::number(expectedFailingRows));
            continue;
        }
        QVERIFY2(rows == (checked ? u"0" : u"1"), qPrintable(names[i] + QStringLiteral(": ") + rows));
    }
}

void SteeredBatchTest::parallelConnectionsDoEachDatabaseOnce_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<int>("failing"); // the database without U, -1 for none

    QTest::newRow("one connection") << 1 << false << false << -1;
    QTest::newRow("four connections") << 4 << false << false << -1;
    QTest::newRow("one, going on past a failure") << 1 << true << false << 7;
    QTest::newRow("four, going on past a failure") << 4 << true << false << 7;
    QTest::newRow("four, going on, one transaction each") << 4 << true << true << 7;
    QTest::newRow("four, stopping at a failure") << 4 << false << false << 7;
}

void SteeredBatchTest::parallelConnectionsDoEachDatabaseOnce()
{
    QFETCH(int, connections);
    QFETCH(bool, continueOnError);
    QFETCH(bool, transaction);
    QFETCH(int, failing);

    static int run = 0;
    ++run;
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("P%1_%2").arg(run).arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < names.size(); ++i)
        createDatabases({names[i]}, i == failing ? QStringLiteral("CREATE TABLE T (N int)")
                                                 : QStringLiteral("CREATE TABLE T (N int); CREATE TABLE U (N int)"));

    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = connections;
    options.continueOnError = continueOnError;
    options.transactionPerDatabase = transaction;
    batch->setOptions(options);
    // Slow enough that every connection gets its share; the session's number
    // tells which connection did a database.
    m_editor.setText(QStringLiteral("WAITFOR DELAY '00:00:00.020'\nINSERT INTO T VALUES(@@SPID)\nGO\n"
                                    "INSERT INTO U VALUES(1)"));
    QString message;
    try {
        batch->run();
    } catch (const Error &e) {
        message = e.message();
    }
    // The text is read when the run starts: changing it now changes nothing done.
    m_editor.setText(QStringLiteral("DROP TABLE T"));

    verifyDoneOnceWhereUnchecked(names, failing, transaction ? 0 : 1);
    QSet<QString> sessions;
    int unchecked = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (m_list.items.at(i).second)
            continue;
        ++unchecked;
        sessions << scalarElsewhere(names[i], QStringLiteral("SELECT MAX(N) FROM T"));
    }
    if (connections == 1)
        QCOMPARE(sessions.size(), 1);
    else
        QVERIFY2(sessions.size() > 1, "one connection did every database");

    if (failing < 0) {
        QCOMPARE(message, QString());
        QCOMPARE(unchecked, 20);
        QCOMPARE(m_log->size(), 40); // two batches in every database
    } else if (continueOnError) {
        QCOMPARE(
            message,
            QStringLiteral("19 veritabanı tamamlandı, 1 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü"));
        QCOMPARE(unchecked, 19);
        int failures = 0;
        for (qsizetype i = 0; i < m_log->size(); ++i)
            if (m_log->at(i).outcome == RunLogEntry::Outcome::Failed) {
                ++failures;
                QCOMPARE(m_log->at(i).database, names[failing]);
            }
        QCOMPARE(failures, 1);
    } else {
        QVERIFY2(message.contains(u'U'), qPrintable(message));
        QVERIFY(unchecked < 20);
    }
    // The shared connection is where a sequential run leaves it: in the last
    // database, or in the one whose failure stopped the run.
    const QString last = failing >= 0 && !continueOnError ? names[failing] : names.last();
    QCOMPARE(m_connection->defaultDatabase(), last);
    QCOMPARE(m_shared->openTransactions(), 0);
}

void SteeredBatchTest::cancelLeavesTheUndoneDatabasesChecked()
{
    static constexpr qint64 kPressMs = 300;
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names << QStringLiteral("Q_%1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString &name : names)
        createDatabases({name}, QStringLiteral("CREATE TABLE T (N int)"));

    // "İptal" pressed in the middle of the second round of turns, as the
    // progress window does it: the shared connection's statement is cancelled
    // at once, and the run stops the others'.
    struct PressedLater : NoBatchProgress
    {
        QElapsedTimer clock;
        void begin(int) override { clock.start(); }
        bool cancelRequested() override { return clock.isValid() && clock.elapsed() >= kPressMs; }
    } progress;
    QTimer::singleShot(kPressMs, this, [this] { m_connection->cancel(); });
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = 4;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("WAITFOR DELAY '00:00:00.200'\nINSERT INTO T VALUES(1)"));
    QString message;
    try {
        batch->run();
    } catch (const Error &e) {
        message = e.message();
    }
    QVERIFY2(message.isEmpty() || message == data::kCancelledMessage, qPrintable(message));
    QVERIFY(batch->wasCancelled());
    verifyDoneOnceWhereUnchecked(names, -1, 0);
    int unchecked = 0;
    for (const auto &item : m_list.items)
        unchecked += item.second ? 0 : 1;
    // The first round (one database per connection) is done; the second,
    // cancelled at the server, is not: seven would mean the other
    // connections' statements were left to run.
    QVERIFY2(unchecked >= 1 && unchecked <= 5, qPrintable(QString::number(unchecked)));

    // "Başlat" again does exactly the rest.
    NoBatchProgress quiet;
    auto again = runner(quiet);
    again->setOptions(options);
    STEP(again->run());
    verifyDoneOnceWhereUnchecked(names, -1, 0);
    for (const auto &item : m_list.items)
        QVERIFY(!item.second);
}

void SteeredBatchTest::aReportBoxKeepsTheRunOnTheSharedConnection()
{
    const QStringList names{"R_1", "R_2", "R_3", "R_4", "R_5"};
    for (const QString &name : names)
        createDatabases({name}, QStringLiteral("CREATE TABLE T (N int)"));
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = 4;
    batch->setOptions(options);
    // The summary report runs after the editor's text, in the database the
    // shared connection is in.
    QStringList reportedIn;
    batch->setReports({{}, [&] { reportedIn << m_shared->currentDatabase(); }});
    m_summary.checked = true;
    m_editor.setText(QStringLiteral("INSERT INTO T VALUES(@@SPID)"));
    STEP(batch->run());

    QCOMPARE(reportedIn, names);
    const QString spid = scalarElsewhere(names.first(), QStringLiteral("SELECT MAX(N) FROM T"));
    for (const QString &name : names)
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT MIN(N) FROM T")), spid);
    data::Query spidQuery(*m_connection, QStringLiteral("spid"));
    spidQuery.setSql(QStringLiteral("SELECT @@SPID"));
    STEP(spidQuery.open());
    QCOMPARE(spidQuery.result()->asText(0, 0), spid);
}

void SteeredBatchTest::scriptTransactionsAreCheckedByTheirCount_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("transaction"); // one transaction per database
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("doneRows"); // rows in TT of a database done
    QTest::addColumn<int>("done");     // databases unchecked after the run
    QTest::addColumn<QString>("message");

    const QString commits = QStringLiteral("INSERT INTO TT VALUES(1)\nCOMMIT");
    const QString rollsBack = QStringLiteral("INSERT INTO TT VALUES(1)\nGO\nROLLBACK TRANSACTION");
    const QString leavesOpen = QStringLiteral("BEGIN TRAN\nINSERT INTO TT VALUES(1)");
    const QString leftOpen = QStringLiteral("Betik açık bir işlem bıraktı; geri alındı.");
    const QString noneDone =
        QStringLiteral("0 veritabanı tamamlandı, 3 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü");

    QTest::newRow("own COMMIT") << 1 << true << false << commits << 1 << 3 << QString();
    QTest::newRow("own COMMIT, two connections") << 2 << true << false << commits << 1 << 3 << QString();
    QTest::newRow("own ROLLBACK") << 1 << true << false << rollsBack << 0 << 3 << QString();
    QTest::newRow("BEGIN left open") << 1 << true << false << leavesOpen << 0 << 0 << leftOpen;
    QTest::newRow("BEGIN left open, no option") << 1 << false << false << leavesOpen << 0 << 0 << leftOpen;
    QTest::newRow("BEGIN left open, no option, going on") << 1 << false << true << leavesOpen << 0 << 0 << noneDone;
    QTest::newRow("BEGIN left open, two connections, going on")
        << 2 << false << true << leavesOpen << 0 << 0 << noneDone;
}

void SteeredBatchTest::scriptTransactionsAreCheckedByTheirCount()
{
    QFETCH(int, connections);
    QFETCH(bool, transaction);
    QFETCH(bool, continueOnError);
    QFETCH(QString, script);
    QFETCH(int, doneRows);
    QFETCH(int, done);
    QFETCH(QString, message);

    static int run = 0;
    ++run;
    QStringList names;
    for (int i = 1; i <= 3; ++i)
        names << QStringLiteral("X%1_%2").arg(run).arg(i);
    for (const QString &name : names)
        createDatabases({name}, QStringLiteral("CREATE TABLE TT (N int)"));
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = connections;
    options.transactionPerDatabase = transaction;
    options.continueOnError = continueOnError;
    batch->setOptions(options);
    m_editor.setText(script);
    QString raised;
    try {
        batch->run();
    } catch (const Error &e) {
        raised = e.message();
    }
    QCOMPARE(raised, message);

    // A database is done exactly when it is unchecked, and keeps the rows
    // its script committed; a checked one keeps none.
    int unchecked = 0;
    for (int i = 0; i < names.size(); ++i) {
        const bool checked = m_list.items.at(i).second;
        unchecked += checked ? 0 : 1;
        QCOMPARE(scalarElsewhere(names[i], QStringLiteral("SELECT COUNT(*) FROM TT")),
                 QString::number(checked ? 0 : doneRows));
    }
    QCOMPARE(unchecked, done);
    int ended = 0;
    for (qsizetype i = 0; i < m_log->size(); ++i)
        ended += m_log->at(i).what == u"İşlemi betik bitirdi" ? 1 : 0;
    QCOMPARE(ended, transaction ? done : 0);
    // A run stopped by the first database names no other in its log: the
    // next database's USE, sent ahead with the count and refused inside the
    // transaction left open, is that database's turn's to send and log.
    if (!continueOnError && !message.isEmpty())
        for (qsizetype i = 0; i < m_log->size(); ++i)
            QCOMPARE(m_log->at(i).database, names.first());
    // No transaction is left open on the shared connection.
    QCOMPARE(m_shared->openTransactions(), 0);
    STEP(m_shared->execSql(QStringLiteral("USE master")));
}

void SteeredBatchTest::cancelRightAfterUseSendsNoBatch()
{
    // "İptal" pressed in the moment between the shared connection's USE and
    // its first batch, in a run over two connections: that batch is not sent.
    const QStringList names{"U_1", "U_2", "U_3"};
    for (const QString &name : names)
        createDatabases({name}, QStringLiteral("CREATE TABLE T (N int)"));
    struct PressedAfterUse : NoBatchProgress
    {
        bool pressed = false;
        bool cancelRequested() override { return pressed; }
    } progress;
    QString cancelledIn;
    m_connection->setBatchObserver([&](const data::BatchRecord &record) {
        m_recorder->record(record);
        if (!progress.pressed && record.sql.startsWith(QLatin1String("USE ["))) {
            progress.pressed = true;
            cancelledIn = record.sql.mid(5, record.sql.size() - 6);
        }
    });
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = 2;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("INSERT INTO T VALUES(1)"));
    try {
        batch->run();
    } catch (const Error &e) {
        QCOMPARE(e.message(), data::kCancelledMessage);
    }
    QVERIFY(batch->wasCancelled());
    const qsizetype index = names.indexOf(cancelledIn);
    QVERIFY2(index >= 0, qPrintable(cancelledIn));
    QVERIFY(m_list.items.at(index).second);
    QCOMPARE(scalarElsewhere(cancelledIn, QStringLiteral("SELECT COUNT(*) FROM T")), QStringLiteral("0"));
    verifyDoneOnceWhereUnchecked(names, -1, 0);
}

void SteeredBatchTest::parallelRowsReachTheLogBatchByBatch()
{
    static constexpr qint64 kWaitMs = 1500;
    const QStringList names{"W_1", "W_2"};
    for (const QString &name : names)
        createDatabases({name}, QStringLiteral("CREATE TABLE T (N int)"));
    // When each row reaches the log, from the start of the run.
    QElapsedTimer clock;
    QList<std::pair<QString, qint64>> arrivals;
    RunRecorder stamped([&](RunLogEntry &&entry) {
        arrivals.append({entry.what, clock.elapsed()});
        m_log->append(std::move(entry));
    });
    m_connection->setBatchObserver([&](const data::BatchRecord &record) { stamped.record(record); });
    NoBatchProgress progress;
    auto batch = runner(progress);
    batch->setRecorder(&stamped);
    RunOptions options;
    options.parallelConnections = 2;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("INSERT INTO T VALUES(1)\nGO\nWAITFOR DELAY '00:00:01.500'"));
    clock.start();
    STEP(batch->run());

    // Each connection's first batch is in the log long before its turn ends.
    QStringList early;
    for (const auto &[what, at] : arrivals) {
        if (what == u"INSERT INTO T VALUES(1)") {
            QVERIFY2(at < kWaitMs - 300, qPrintable(QString::number(at)));
            early << what;
        }
    }
    QCOMPARE(early.size(), 2);
    verifyDoneOnceWhereUnchecked(names, -1, 0);
    for (const auto &item : m_list.items)
        QVERIFY(!item.second);
}

void SteeredBatchTest::allocationFailureOnAConnectionsThreadFailsOneTurn_data()
{
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");

    // The first count of open transactions on the other connection: after a
    // turn that succeeded, or in the rollback after one that failed.
    QTest::newRow("after a turn")
        << false << "CREATE TABLE T (N int)"
        << "5 veritabanı tamamlandı, 1 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü";
    QTest::newRow("in a rollback")
        << true << ""
        << "0 veritabanı tamamlandı, 6 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü";
}

void SteeredBatchTest::allocationFailureOnAConnectionsThreadFailsOneTurn()
{
    // No memory on the other connection's thread: that turn fails, the rest
    // of the run goes on, and the program lives.
    QFETCH(bool, transaction);
    QFETCH(QString, setup);
    QFETCH(QString, message);

    static int run = 0;
    ++run;
    QStringList names;
    for (int i = 1; i <= 6; ++i)
        names << QStringLiteral("M%1_%2").arg(run).arg(i);
    for (const QString &name : names)
        createDatabases({name}, setup);
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    options.parallelConnections = 2;
    options.continueOnError = true;
    options.transactionPerDatabase = transaction;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("WAITFOR DELAY '00:00:00.050'\nINSERT INTO T VALUES(1)"));
    g_failingSize = sizeof(data::Query);
    QString raised;
    try {
        batch->run();
    } catch (const Error &e) {
        raised = e.message();
    }
    const bool armed = g_failingSize.exchange(0) != 0;
    QVERIFY2(!armed, "no allocation of that size was made on a connection's thread");
    QCOMPARE(raised, message);
    int outOfMemory = 0;
    for (qsizetype i = 0; i < m_log->size(); ++i)
        outOfMemory += m_log->at(i).error == u"Bellek yetmedi; bu veritabanındaki iş yarıda kaldı." ? 1 : 0;
    QCOMPARE(outOfMemory, 1);
    QCOMPARE(m_shared->openTransactions(), 0);
}

QTEST_MAIN(SteeredBatchTest)
#include "tst_steeredBatch.moc"

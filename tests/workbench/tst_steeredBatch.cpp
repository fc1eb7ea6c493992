// The batch run as the run options steer it, against the stand-in server over
// the real driver: continue on error, one transaction per database, GO lines,
// and the run log rows that each batch leaves.
#include "core/Error.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "tests/support/BatchProgressDoubles.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "workbench/BatchRunner.h"
#include "workbench/RunLog.h"
#include "workbench/RunRecorder.h"
#include "workbench/SharedQuery.h"
#include "tests/support/Step.h"

#include <QtTest>

#include <memory>

using namespace yorsabat;
using namespace yorsabat::workbench;

// Each test creates its own databases through a separate connection, runs BatchRunner with chosen
// RunOptions and then checks the list's check states, the status writes, the run log rows and the
// data as another connection sees it.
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

private:
    // Runs a statement over a connection of its own, as another user would see the data.
    QString scalarElsewhere(const QString &database, const QString &sql);
    void createDatabases(const QStringList &names, const QString &setup = {});
    std::unique_ptr<BatchRunner> runner(BatchProgress &progress);

    std::unique_ptr<testing::StandinServer> m_server;
    std::unique_ptr<server::Connection> m_connection;
    std::unique_ptr<server::Query> m_query;
    std::unique_ptr<ServerSharedQuery> m_shared;
    // The recorder writes into this log; each row describes one batch.
    std::unique_ptr<RunLog> m_log;
    std::unique_ptr<RunRecorder> m_recorder;

    // The check list fills as createDatabases adds each database, checked, in the order given.
    plain::CheckList m_list;
    plain::Toggle m_detailed, m_summary;
    plain::Editor m_editor;
    plain::StatusLine m_status;
    plain::BusyCursor m_busy;
};

void SteeredBatchTest::initTestCase()
{
    // No demo seed: every database a test uses is made by createDatabases.
    m_server = std::make_unique<testing::StandinServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void SteeredBatchTest::init()
{
    m_connection = std::make_unique<server::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    STEP(m_connection->open());
    m_query = std::make_unique<server::Query>(*m_connection, QStringLiteral("ADOQuery1"));
    m_shared = std::make_unique<ServerSharedQuery>(*m_query, *m_connection);
    m_log = std::make_unique<RunLog>();
    m_recorder = std::make_unique<RunRecorder>(*m_log);
    // Each batch record the connection reports goes to the recorder, which adds the rows of m_log.
    m_connection->setBatchObserver([this](const server::BatchRecord &record) { m_recorder->record(record); });
    m_list = {};
    m_editor = {};
    m_status = {};
    m_busy = {};
}

void SteeredBatchTest::cleanup()
{
    // The observer is cleared first, because its lambda uses m_recorder, which is destroyed below.
    m_connection->setBatchObserver({});
    m_shared.reset();
    m_query.reset();
    m_connection.reset();
    m_recorder.reset();
    m_log.reset();
}

// Both a failure and a value come back as text, so a test compares either with one QCOMPARE; the
// value is cell (0, 0) of the result.
QString SteeredBatchTest::scalarElsewhere(const QString &database, const QString &sql)
{
    server::Connection other;
    other.setConnectionString(m_server->oleDbConnectionString());
    server::Query query(other, QStringLiteral("probe"));
    query.setSql(QStringLiteral("USE [%1]\n%2").arg(database, sql));
    try {
        query.open();
    } catch (const Error &e) {
        return QStringLiteral("error: ") + e.message();
    }
    return query.result()->asText(0, 0);
}

// Runs the setup script inside each new database after a USE, then adds the database to the check
// list, checked.
void SteeredBatchTest::createDatabases(const QStringList &names, const QString &setup)
{
    server::Connection other;
    other.setConnectionString(m_server->oleDbConnectionString());
    server::Query query(other, QStringLiteral("setup"));
    for (const QString &name : names) {
        QString sql = QStringLiteral("CREATE DATABASE [%1]").arg(name);
        if (!setup.isEmpty())
            sql += QStringLiteral("\nUSE [%1]\n%2").arg(name, setup);
        query.setSql(sql);
        query.execSql();
        m_list.items.append({name, true});
    }
}

// Builds a runner over the fixture's ports and the given progress double, with the recorder
// attached.
std::unique_ptr<BatchRunner> SteeredBatchTest::runner(BatchProgress &progress)
{
    auto made = std::make_unique<BatchRunner>(*m_shared,
                                              BatchRunner::Controls{m_list, m_detailed, m_summary, m_editor, m_status,
                                                                    m_busy, progress});
    made->setRecorder(m_recorder.get());
    return made;
}

void SteeredBatchTest::continueModeRunsPastFailingDatabases()
{
    // The second and fourth already hold the table, so creating it fails there.
    createDatabases({"C1", "C2", "C3", "C4", "C5"});
    // The trailing SELECT 1 gives the statement a result, so "1" confirms that CT was created
    // before the batch run.
    for (const QString &name : {QStringLiteral("C2"), QStringLiteral("C4")})
        QCOMPARE(scalarElsewhere(name, QStringLiteral("CREATE TABLE CT (N int); SELECT 1")), QStringLiteral("1"));

    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    // With continueOnError the run goes on through all five databases and throws one summary error
    // at the end, counting 3 successes and 2 failures, after calling the failures hook once.
    options.continueOnError = true;
    batch->setOptions(options);
    int shown = 0;
    batch->setFailuresShown([&] { ++shown; });
    m_editor.setText(QStringLiteral("CREATE TABLE CT (N int)"));

    QString message;
    try {
        batch->BitBtn1Click();
    } catch (const Error &e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("3 veritabanı tamamlandı, 2 veritabanında hata."));
    QCOMPARE(shown, 1);
    QList<bool> checks;
    for (const auto &item : m_list.items)
        checks << item.second;
    // Failed databases stay checked and only the successful ones are written to the status line.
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
    // Only C2 and C4 are still checked, so the second run adds exactly their two rows, at log
    // positions 5 and 6.
    STEP(batch->BitBtn1Click());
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
    // The three rows fail in three ways; in each one the earlier INSERT must not survive.
    QTest::addColumn<bool>("rolledBackByUs"); // else XACT_ABORT already did

    // A run-time error: XACT_ABORT ends the transaction at the server.
    QTest::newRow("missing table") << "T1" << "INSERT INTO TT VALUES(1)\nINSERT INTO NO_SUCH VALUES(1)" << false;
    // RAISERROR and a syntax error leave it open: the tool rolls it back.
    QTest::newRow("raiserror") << "T2" << "INSERT INTO TT VALUES(1)\nRAISERROR('dur', 16, 1)" << true;
    // The first batch succeeds and the second has a syntax error, so the transaction must span
    // both batches.
    QTest::newRow("syntax in a later batch") << "T3" << "INSERT INTO TT VALUES(1)\nGO\nINSERT INTO TT VALUES(" << true;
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
    QVERIFY_THROWS_EXCEPTION(Error, batch->BitBtn1Click());

    // The failing database stays checked, and another connection sees no rows in TT.
    QCOMPARE(m_list.items.first().second, true);
    QCOMPARE(scalarElsewhere(database, QStringLiteral("SELECT COUNT(*) FROM TT")), QStringLiteral("0"));
    bool rollbackRow = false;
    // A ROLLBACK TRANSACTION row with outcome Done appears only when the runner itself rolled
    // back.
    for (qsizetype i = 0; i < m_log->size(); ++i)
        rollbackRow |= m_log->at(i).what == u"ROLLBACK TRANSACTION" && m_log->at(i).outcome == RunLogEntry::Outcome::Done;
    QCOMPARE(rollbackRow, rolledBackByUs);
    // No transaction is left open: the shared connection can switch databases.
    STEP(m_shared->execSql(QStringLiteral("USE master")));
    // The USE would not leave a transaction behind, and the count of open transactions confirms
    // none is left.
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
    STEP(batch->BitBtn1Click());

    // Each database holds 1 + 2 = 3, so both batches were committed.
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
    STEP(batch->BitBtn1Click());

    for (const QString &name : {QStringLiteral("G1"), QStringLiteral("G2")}) {
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT SUM(N) FROM GT")), QStringLiteral("3"));
        QCOMPARE(scalarElsewhere(name, QStringLiteral("SELECT MAX(LEN(S)) FROM GT")), QStringLiteral("6"));
    }
    // Per database, the CREATE and PRINT batch runs once and the INSERT three times, giving 4 rows
    // and 8 in all; SUM(N) of 1 x 3 = 3, and LEN of 'a', newline, 'GO', newline, 'b' is 6 because
    // the quoted GO was not split.
    QCOMPARE(m_log->size(), 8); // four batches sent in each database
    QCOMPARE(m_log->at(0).messages, QStringLiteral("tablo hazır"));
    // A row's what shows only the first line of its batch.
    QCOMPARE(m_log->at(1).what, QStringLiteral("INSERT INTO GT VALUES(1, 'a"));
    QCOMPARE(m_log->at(3).rowsAffected, 1);
}

void SteeredBatchTest::withoutSplittingTheServerRefusesGo()
{
    createDatabases({"N1"});
    NoBatchProgress progress;
    auto batch = runner(progress);
    RunOptions options;
    // With splitting off the whole text goes to the server as one batch, which it rejects: one
    // Failed row, and NT was never created.
    options.splitAtGo = false;
    batch->setOptions(options);
    m_editor.setText(QStringLiteral("CREATE TABLE NT (N int)\nGO\nINSERT INTO NT VALUES(1)"));
    QVERIFY_THROWS_EXCEPTION(Error, batch->BitBtn1Click());
    QCOMPARE(m_log->size(), 1);
    QCOMPARE(m_log->at(0).outcome, RunLogEntry::Outcome::Failed);
    QVERIFY(scalarElsewhere(QStringLiteral("N1"), QStringLiteral("SELECT COUNT(*) FROM NT")).startsWith(u"error"));
}

QTEST_MAIN(SteeredBatchTest)
#include "tst_steeredBatch.moc"

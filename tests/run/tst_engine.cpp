// The run's engine without any window, against the stand-in over the real
// driver: each target's outcome as the server completed it, beside the rows
// each database holds afterwards, under failures, Cancel at every point, a
// connection the server ends, and two instances in one run.
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "run/Engine.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "run/SharedQuery.h"
#include "tests/support/StandinServer.h"
#include "tests/support/Step.h"

#include <QtTest>

#include <memory>

using namespace yorsabat;
using namespace yorsabat::run;

using K = TurnOutcome::Kind;
// Lets QList<TurnOutcome::Kind> serve as a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(QList<TurnOutcome::Kind>)

namespace {

// Cancel after a number of questions; keeps what the run reported.
class Recorder : public RunObserver
{
public:
    int cancelAfter = -1; // questions answered "no" before the first "yes"; -1: never
    int asked = 0;
    QList<int> started;
    QList<std::pair<int, TurnOutcome>> ended;
    QList<RunLogEntry> rows;

    // asked grows only when cancelAfter >= 0. With cancelAfter 2, calls see asked 0 and 1 and
    // answer false; the third answers true. Every later call also answers true, so a Cancel once
    // given stays in force.
    bool cancelRequested() override { return cancelAfter >= 0 && asked++ >= cancelAfter; }
    // Keeps only the target index; the two other arguments are ignored.
    void turnStarting(int index, int, int) override { started << index; }
    void turnEnded(int index, const TurnOutcome &outcome) override { ended.append({index, outcome}); }
    void batchRecorded(const RunLogEntry &row) override { rows << row; }
};

// The outcome kinds in target order, so a whole run can be compared against one expected list.
QList<K> kinds(const RunSummary &summary)
{
    QList<K> result;
    for (const TurnOutcome &outcome : summary.outcomes)
        result << outcome.kind;
    return result;
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomesFollowTheServer_data();
    void outcomesFollowTheServer();
    void cancelAtEveryPointLeavesEachDatabaseWholeOrUntouched_data();
    void cancelAtEveryPointLeavesEachDatabaseWholeOrUntouched();
    void connectionEndedByTheServerFailsOnlyItsTurn();
    void twoInstancesEachGetTheirOwnTargets();
    void refusedLoginStartsNothing();

private:
    // E<test>_1 .. E<test>_<count>, each with a table T and, unless `withF`
    // leaves it out (by number), a table F.
    QStringList createDatabases(testing::StandinServer &server, int count, const QStringList &withF = {});
    static int rowsOf(testing::StandinServer &server, const QString &database);
    // Runs `plan` on the engine's own connections, or with the first one on
    // a shared query of the test's as the window does.
    RunSummary runPlan(Plan plan, bool shared, Recorder &observer, RunLog *sharedLog = nullptr);

    // Started once in initTestCase and shared by every test; databases made on it persist between
    // tests.
    std::unique_ptr<testing::StandinServer> m_server;
    // Raised in init before each test function and data row, so every row gets fresh database
    // names E<round>_<i> and never meets an earlier row's data.
    int m_round = 0;
};

void EngineTest::initTestCase()
{
    m_server = std::make_unique<testing::StandinServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void EngineTest::init()
{
    ++m_round;
}

QStringList EngineTest::createDatabases(testing::StandinServer &server, int count, const QStringList &withF)
{
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    data::Query query(connection, QStringLiteral("setup"));
    QStringList names;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("E%1_%2").arg(m_round).arg(i);
        // Each database gets its own batch that creates it, switches to it and creates T, so every
        // later statement lands in the new database.
        QString sql = QStringLiteral("CREATE DATABASE [%1]\nUSE [%1]\nCREATE TABLE T (N int)").arg(name);
        // Table F is added when withF is empty or lists i as text. With count 4 and {"1","3","4"},
        // only E<round>_2 lacks F.
        if (withF.isEmpty() || withF.contains(QString::number(i)))
            sql += QStringLiteral("\nCREATE TABLE F (N int)");
        query.setSql(sql);
        query.execSql();
        names << name;
    }
    return names;
}

// Counts T over a fresh connection of its own, so the result is what the server holds and not what
// an engine connection sees.
int EngineTest::rowsOf(testing::StandinServer &server, const QString &database)
{
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    data::Query query(connection, QStringLiteral("probe"));
    query.setSql(QStringLiteral("USE [%1]\nSELECT COUNT(*) FROM T").arg(database));
    query.open();
    return int(query.result()->asInteger(0, 0));
}

RunSummary EngineTest::runPlan(Plan plan, bool shared, Recorder &observer, RunLog *sharedLog)
{
    // The plan's servers are replaced by a single login, so each Target with server 0 goes to
    // m_server.
    plan.servers = {ServerLogin{QStringLiteral("stand-in"), m_server->oleDbConnectionString()}};
    Engine engine(std::move(plan));
    // Without the shared path, the engine opens its own connections.
    if (!shared)
        return engine.run(observer);
    data::Connection connection;
    connection.setConnectionString(m_server->oleDbConnectionString());
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    // The shared path wraps the test's query and connection. Batches run on that connection reach
    // the RunRecorder through the batch observer, and are logged into sharedLog when given, else
    // into a local log.
    ServerSharedQuery sharedQuery(query, connection);
    RunLog log;
    RunRecorder recorder(sharedLog ? *sharedLog : log);
    connection.setBatchObserver([&recorder](const data::BatchRecord &record) { recorder.record(record); });
    engine.setSharedQuery(&sharedQuery, &recorder);
    RunSummary summary = engine.run(observer);
    // The observer is cleared while the recorder it captures by reference is still alive.
    connection.setBatchObserver({});
    return summary;
}

void EngineTest::outcomesFollowTheServer_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<int>("connections");
    QTest::addColumn<QList<K>>("outcomes");
    QTest::addColumn<QList<int>>("rows");

    // Four databases; the second has no table F, so a script writing to F
    // fails there after its first batch.
    const QString writesF = QStringLiteral("INSERT INTO T VALUES(1)\nGO\nINSERT INTO F VALUES(1)");
    // Without continueOnError the run stops at the failing second target, so the third and fourth
    // never start.
    const QList<K> stopped{K::Done, K::Failed, K::NotStarted, K::NotStarted};
    const QList<K> past{K::Done, K::Failed, K::Done, K::Done};
    // Each case runs twice, on the engine's own connections and on the shared query. The data
    // tag's prefix tells the test function which one.
    for (bool window : {false, true}) {
        const char *where = window ? "window" : "own";
        const int one = 1;
        QTest::addRow("%s: a failure stops the run; its first batch stays", where)
            << writesF << false << false << one << stopped << QList<int>{1, 1, 0, 0};
        QTest::addRow("%s: in a transaction nothing of it stays", where)
            << writesF << false << true << one << stopped << QList<int>{1, 0, 0, 0};
        QTest::addRow("%s: continue past it, in transactions", where)
            << writesF << true << true << one << past << QList<int>{1, 0, 1, 1};
        QTest::addRow("%s: continue past it on three connections", where)
            << writesF << true << true << 3 << past << QList<int>{1, 0, 1, 1};
        // The script's COMMIT ends the turn's transaction itself, so every target ends as
        // EndedByScript and keeps its row.
        QTest::addRow("%s: the script's own COMMIT ends the turn", where)
            << QStringLiteral("INSERT INTO T VALUES(1)\nCOMMIT") << false << true << one
            << QList<K>(4, K::EndedByScript) << QList<int>{1, 1, 1, 1};
        // A transaction the script leaves open fails every target and leaves no rows, even with
        // the transaction option off.
        QTest::addRow("%s: a transaction the script leaves open fails and is undone", where)
            << QStringLiteral("BEGIN TRANSACTION\nINSERT INTO T VALUES(1)") << true << false << one
            << QList<K>(4, K::Failed) << QList<int>{0, 0, 0, 0};
        QTest::addRow("%s: one inside the turn's own one fails it too", where)
            << QStringLiteral("BEGIN TRANSACTION\nINSERT INTO T VALUES(1)") << true << true << 2
            << QList<K>(4, K::Failed) << QList<int>{0, 0, 0, 0};
    }
}

void EngineTest::outcomesFollowTheServer()
{
    QFETCH(QString, script);
    QFETCH(bool, continueOnError);
    QFETCH(bool, transaction);
    QFETCH(int, connections);
    QFETCH(QList<K>, outcomes);
    QFETCH(QList<int>, rows);
    // window is taken from the tag prefix, since there is no data column for it.
    const bool window = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"window");

    // Databases 1, 3 and 4 have F; database 2 does not.
    const QStringList names = createDatabases(*m_server, 4, {"1", "3", "4"});
    Plan plan;
    for (const QString &name : names)
        plan.targets << Target{0, name};
    plan.text = script;
    plan.options.continueOnError = continueOnError;
    plan.options.transactionPerDatabase = transaction;
    plan.options.parallelConnections = connections;
    Recorder observer;
    RunLog sharedLog;
    // On the shared path, log rows go into sharedLog. On the engine's own connections, they reach
    // observer.rows. The two are merged below.
    const RunSummary summary = runPlan(plan, window, observer, &sharedLog);

    QCOMPARE(kinds(summary), outcomes);
    // The records: a failed row for every failed target, none for the others;
    // each done target's script batches logged as done.
    QList<RunLogEntry> records = observer.rows;
    for (qsizetype i = 0; i < sharedLog.size(); ++i)
        records << sharedLog.at(i);
    for (int i = 0; i < names.size(); ++i) {
        int failedRows = 0, doneRows = 0;
        for (const RunLogEntry &row : records) {
            // Log rows are matched to databases without regard to letter case.
            if (row.database.compare(names.at(i), Qt::CaseInsensitive) != 0)
                continue;
            failedRows += row.outcome == RunLogEntry::Outcome::Failed ? 1 : 0;
            doneRows += row.outcome == RunLogEntry::Outcome::Done ? 1 : 0;
        }
        // A failed log row exists for a target exactly when that target failed.
        QCOMPARE(failedRows > 0, outcomes.at(i) == K::Failed);
        if (outcomes.at(i) == K::Done)
            QVERIFY2(doneRows >= 1, qPrintable(names.at(i)));
        if (outcomes.at(i) == K::NotStarted)
            QCOMPARE(doneRows, 0);
    }
    QList<int> held;
    for (const QString &name : names)
        held << rowsOf(*m_server, name);
    QCOMPARE(held, rows);
    // The done count takes in both Done and EndedByScript.
    QCOMPARE(summary.done, int(outcomes.count(K::Done) + outcomes.count(K::EndedByScript)));
    QCOMPARE(summary.failed, int(outcomes.count(K::Failed)));
    QVERIFY(!summary.cancelled);
    // Every turn that ended was told once, after its start.
    for (const auto &[index, outcome] : observer.ended) {
        QCOMPARE(outcome.kind, outcomes.at(index));
        QVERIFY(observer.started.contains(index));
    }
    // turnEnded is reported for every target except those that never started.
    QCOMPARE(observer.ended.size(), outcomes.size() - outcomes.count(K::NotStarted));
    if (outcomes.contains(K::Failed)) {
        QVERIFY(!summary.firstError.isEmpty());
        QVERIFY(summary.failureError);
    }
}

void EngineTest::cancelAtEveryPointLeavesEachDatabaseWholeOrUntouched_data()
{
    QTest::addColumn<int>("cancelAfter");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("connections");
    // Ten Cancel points, each with and without a transaction, on one shared connection and on two
    // own connections: 40 rows.
    for (int after = 0; after <= 9; ++after)
        for (bool transaction : {false, true}) {
            QTest::addRow("window, after %d, %s", after, transaction ? "transaction" : "plain")
                << after << transaction << true << 1;
            QTest::addRow("own x2, after %d, %s", after, transaction ? "transaction" : "plain")
                << after << transaction << false << 2;
        }
}

void EngineTest::cancelAtEveryPointLeavesEachDatabaseWholeOrUntouched()
{
    QFETCH(int, cancelAfter);
    QFETCH(bool, transaction);
    QFETCH(bool, window);
    QFETCH(int, connections);

    // Every database has F, so without Cancel the script succeeds everywhere.
    const QStringList names = createDatabases(*m_server, 3);
    Plan plan;
    for (const QString &name : names)
        plan.targets << Target{0, name};
    // Two batches: a Cancel between them leaves half a turn without a transaction.
    plan.text = QStringLiteral("INSERT INTO T VALUES(1)\nGO\nINSERT INTO F VALUES(1)");
    plan.options.transactionPerDatabase = transaction;
    plan.options.parallelConnections = connections;
    Recorder observer;
    observer.cancelAfter = cancelAfter;
    const RunSummary summary = runPlan(plan, window, observer);

    bool sawStop = false;
    for (int i = 0; i < names.size(); ++i) {
        const TurnOutcome &outcome = summary.outcomes.at(i);
        // Rows are counted after the run, over a separate connection.
        const int rows = rowsOf(*m_server, names.at(i));
        // Exactly once where done; never where it did not start; a turn
        // ended by Cancel keeps nothing in a transaction.
        if (outcome.completed())
            QCOMPARE(rows, 1);
        else if (outcome.kind == K::NotStarted || transaction)
            QCOMPARE(rows, 0);
        else
            QVERIFY(rows <= 1);
        // Cancel stays: once it stopped a turn, no later one on one connection started.
        if (connections == 1 && sawStop)
            QCOMPARE(outcome.kind, K::NotStarted);
        // sawStop is updated after the check, so the turn that first stops is not itself required
        // to be NotStarted.
        sawStop = sawStop || outcome.kind == K::Cancelled || outcome.kind == K::NotStarted;
    }
    // No failure is possible here, so any target short of done must come from Cancel.
    if (summary.done < names.size())
        QVERIFY(summary.cancelled);
}

void EngineTest::connectionEndedByTheServerFailsOnlyItsTurn()
{
    const QStringList names = createDatabases(*m_server, 3);
    data::Connection connection;
    connection.setConnectionString(m_server->oleDbConnectionString());
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    query.setSql(QStringLiteral("SELECT @@SPID"));
    STEP(query.open());
    // The session id of the connection the shared query will use, so KILL below ends exactly that
    // session.
    const qint64 spid = query.result()->asInteger(0, 0);
    query.close();
    ServerSharedQuery shared(query, connection);

    Plan plan;
    for (const QString &name : names)
        plan.targets << Target{0, name};
    plan.options.continueOnError = true;
    plan.options.transactionPerDatabase = true;
    const QString text = QStringLiteral("INSERT INTO T VALUES(1)\nGO\nINSERT INTO F VALUES(1)");
    // In the second database the server ends the session after the turn's
    // BEGIN TRANSACTION, before the script.
    plan.steps = [&](Turn &turn) {
        if (turn.target().database == names.at(1)) {
            data::Connection other;
            other.setConnectionString(m_server->oleDbConnectionString());
            data::Query killer(other, QStringLiteral("killer"));
            killer.setSql(QStringLiteral("KILL %1").arg(spid));
            killer.execSql();
        }
        turn.runScript(text, false);
    };
    RunLog log;
    RunRecorder recorder(log);
    connection.setBatchObserver([&recorder](const data::BatchRecord &record) { recorder.record(record); });
    Engine engine(plan);
    engine.setSharedQuery(&shared, &recorder);
    Recorder observer;
    const RunSummary summary = engine.run(observer);
    connection.setBatchObserver({});

    // Only the killed turn fails; the run goes on to the third database and completes it.
    QCOMPARE(kinds(summary), (QList<K>{K::Done, K::Failed, K::Done}));
    QCOMPARE(rowsOf(*m_server, names.at(0)), 1);
    // The second database's transaction was begun on the killed session before any INSERT, so
    // nothing of it stays.
    QCOMPARE(rowsOf(*m_server, names.at(1)), 0);
    QCOMPARE(rowsOf(*m_server, names.at(2)), 1);
    bool failureRow = false;
    for (qsizetype i = 0; i < log.size(); ++i)
        failureRow = failureRow || log.at(i).outcome == RunLogEntry::Outcome::Failed;
    QVERIFY(failureRow);
}

void EngineTest::twoInstancesEachGetTheirOwnTargets()
{
    testing::StandinServer second;
    QVERIFY2(second.start(), qPrintable(second.errorText()));
    // The same names on both: only the server tells the targets apart.
    const QStringList names = createDatabases(*m_server, 3);
    // Both servers get the same names because m_round is the same within one test.
    QCOMPARE(createDatabases(second, 3), names);

    Plan plan;
    plan.servers = {ServerLogin{QStringLiteral("first"), m_server->oleDbConnectionString()},
                    ServerLogin{QStringLiteral("second"), second.oleDbConnectionString()}};
    // The first instance gets every database, the second only the last.
    for (const QString &name : names)
        plan.targets << Target{0, name};
    // Server index 1 points at the second login, so this target is the second server's copy of the
    // last database.
    plan.targets << Target{1, names.last()};
    plan.text = QStringLiteral("INSERT INTO T VALUES(1)");
    // Two connections serve the four targets across both servers.
    plan.options.parallelConnections = 2;
    Engine engine(plan);
    Recorder observer;
    const RunSummary summary = engine.run(observer);

    QCOMPARE(kinds(summary), QList<K>(4, K::Done));
    for (const QString &name : names)
        QCOMPARE(rowsOf(*m_server, name), 1);
    // On the second server only the last database was a target.
    QCOMPARE(rowsOf(second, names.at(0)), 0);
    QCOMPARE(rowsOf(second, names.at(1)), 0);
    QCOMPARE(rowsOf(second, names.at(2)), 1);
}

void EngineTest::refusedLoginStartsNothing()
{
    const QStringList names = createDatabases(*m_server, 2);
    Plan plan;
    QString login = m_server->oleDbConnectionString();
    // The password in the connection string is replaced, so the server refuses the login.
    login.replace(QRegularExpression(QStringLiteral("Password=[^;]*")), QStringLiteral("Password=yanlis"));
    plan.servers = {ServerLogin{QStringLiteral("stand-in"), login}};
    for (const QString &name : names)
        plan.targets << Target{0, name};
    plan.text = QStringLiteral("INSERT INTO T VALUES(1)");
    plan.options.parallelConnections = 2;
    Engine engine(plan);
    Recorder observer;
    const RunSummary summary = engine.run(observer);

    QCOMPARE(kinds(summary), QList<K>(2, K::NotStarted));
    // One refusal for each of the two parallel connections.
    QCOMPARE(summary.loginsRefused, 2);
    QVERIFY(!summary.firstError.isEmpty());
    QCOMPARE(observer.rows.size(), 2); // a row per refused connection
    for (const QString &name : names)
        QCOMPARE(rowsOf(*m_server, name), 0);
}

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"

// The line of a failing statement in the editor's whole script: the server
// names the line within the batch it was sent; the GO split knows where each
// batch begins. Mapped alone, and end to end against the stand-in through
// ExecSQL and the batch run, whose run log rows keep it too.
#include "core/Error.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/BatchProgressDoubles.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "tests/support/Step.h"
#include "run/ui/BatchRunner.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "run/ScriptBatches.h"
#include "run/SharedQuery.h"
#include "workbench/Statements.h"

#include <QtTest>

#include <memory>

using namespace yorsabat;
using namespace yorsabat::workbench;
using namespace yorsabat::data;
using namespace yorsabat::run;

namespace {

// Three batches; the second fails on its fourth line, line 7 of the script.
const QString kThreeBatches = QStringLiteral("CREATE TABLE A (N int)\n"     // 1
                                             "INSERT INTO A VALUES (1)\n"   // 2
                                             "GO\n"                         // 3
                                             "INSERT INTO A VALUES (2)\n"   // 4: batch 2, line 1
                                             "\n"                           // 5
                                             "-- yorum\n"                   // 6
                                             "INSERT INTO YOK VALUES (3)\n" // 7: batch 2, line 4
                                             "GO\n"                         // 8
                                             "SELECT N FROM A");            // 9

// A ResultWindow whose showResult does nothing, so Statements can run a query without showing
// results anywhere.
struct NoResultWindow : ResultWindow
{
    void showResult() override {}
};

} // namespace

class FailingLineTest : public QObject
{
    Q_OBJECT

private slots:
    void mappedThroughGoBatches_data();
    void mappedThroughGoBatches();

    void initTestCase();
    void init();
    void cleanup();
    void batchRunSelectsTheScriptLine_data();
    void batchRunSelectsTheScriptLine();
    void execSqlNamesTheEditorLine();
    void runLogRowsKeepTheLine();

private:
    std::unique_ptr<BatchRunner> runner(BatchProgress &progress, const RunOptions &options);

    // The server is started once in initTestCase; the connection, query, shared query, log and
    // recorder are rebuilt in init and released in cleanup, so each case starts with a fresh set.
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
    // Numbers each case's database FL1, FL2 and so on; it only grows, so no name is reused within
    // one run.
    int m_databases = 0;
};

void FailingLineTest::mappedThroughGoBatches_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("batch");      // 0-based, of the batches sent
    QTest::addColumn<int>("serverLine"); // as the server names it in that batch
    QTest::addColumn<int>("editorLine");
    QTest::newRow("no GO: the same line") << "SELECT 1\nSELECT 2\nSELEC 3" << 0 << 3 << 3;
    QTest::newRow("second of three, fourth line") << kThreeBatches << 1 << 4 << 7;
    QTest::newRow("after GO 2") << "SELECT 1\nGO 2\nSELECT 2\nSELEC 3" << 1 << 2 << 4;
    QTest::newRow("blank lines and a blank batch before") << "\n\nGO\n   \nGO\n\nSELECT 1\nSELEC 2" << 0 << 3 << 8;
    QTest::newRow("GO inside a comment is text") << "SELECT 1\n/*\nGO\n*/\nGO\nSELEC 2" << 1 << 1 << 6;
    QTest::newRow("CR LF line breaks") << "SELECT 1\r\nGO\r\nSELECT 2\r\nSELEC 3" << 1 << 2 << 4;
    QTest::newRow("no line named: none placed") << "SELECT 1\nGO\nSELEC 2" << 1 << 0 << 0;
}

void FailingLineTest::mappedThroughGoBatches()
{
    QFETCH(QString, script);
    QFETCH(int, batch);
    QFETCH(int, serverLine);
    QFETCH(int, editorLine);
    const QList<ScriptBatch> batches = splitScriptBatches(script);
    QVERIFY(batch < batches.size());
    Error error(QStringLiteral("Incorrect syntax"), QStringLiteral("42000"), 102);
    error.setServerLine(serverLine);
    error.placeInScript(batches[batch].firstLine);
    QCOMPARE(error.scriptLine(), editorLine);
}

void FailingLineTest::initTestCase()
{
    m_server = std::make_unique<testing::StandinServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void FailingLineTest::init()
{
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    STEP(m_connection->open());
    m_query = std::make_unique<data::Query>(*m_connection, QStringLiteral("ADOQuery1"));
    m_shared = std::make_unique<ServerSharedQuery>(*m_query, *m_connection);
    m_log = std::make_unique<RunLog>();
    m_recorder = std::make_unique<RunRecorder>(*m_log);
    // Each batch the connection reports goes to the recorder, which writes the run log rows that
    // execSqlNamesTheEditorLine and runLogRowsKeepTheLine inspect.
    m_connection->setBatchObserver([this](const data::BatchRecord &record) { m_recorder->record(record); });
    m_list = {};
    m_editor = {};
    // A fresh database for every case, so that CREATE TABLE starts clean.
    const QString name = QStringLiteral("FL%1").arg(++m_databases);
    m_query->setSql(QStringLiteral("CREATE DATABASE [%1]").arg(name));
    STEP(m_query->execSql());
    // The fresh database is the list's only item, marked true, and execSqlNamesTheEditorLine reads
    // its name back for its USE line.
    m_list.items.append({name, true});
}

void FailingLineTest::cleanup()
{
    // The observer is cleared first, because its lambda reaches m_recorder, which is reset below;
    // then the shared query is released before the query and connection it was built over, and the
    // recorder before its log.
    m_connection->setBatchObserver({});
    m_shared.reset();
    m_query.reset();
    m_connection.reset();
    m_recorder.reset();
    m_log.reset();
}

// Builds a runner over the shared query, the test's plain controls and the given progress,
// recording through m_recorder with the given options.
std::unique_ptr<BatchRunner> FailingLineTest::runner(BatchProgress &progress, const RunOptions &options)
{
    auto made = std::make_unique<BatchRunner>(
        *m_shared, BatchRunner::Controls{m_list, m_detailed, m_summary, m_editor, m_status, m_busy, progress});
    made->setRecorder(m_recorder.get());
    made->setOptions(options);
    return made;
}

void FailingLineTest::batchRunSelectsTheScriptLine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<int>("editorLine");
    QTest::newRow("second of three batches, its fourth line") << kThreeBatches << false << 7;
    QTest::newRow("the same in a transaction") << kThreeBatches << true << 7;
    QTest::newRow("statement over two lines: where it begins")
        << "SELECT 1 AS a\nGO\nSELECT 2 AS b\nSELECT yok_kolon,\n  2\nFROM sys.tables" << false << 4;
    QTest::newRow("syntax error in the last batch") << "SELECT 1\nGO\n\nGO\nSELECT 1\nSELEC 2" << false << 6;
}

void FailingLineTest::batchRunSelectsTheScriptLine()
{
    QFETCH(QString, script);
    QFETCH(bool, transaction);
    QFETCH(int, editorLine);
    NoBatchProgress progress;
    RunOptions options;
    options.transactionPerDatabase = transaction;
    auto batch = runner(progress, options);
    m_editor.setText(script);
    try {
        batch->run();
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.scriptLine(), editorLine);
    }
}

void FailingLineTest::execSqlNamesTheEditorLine()
{
    NoResultWindow results;
    Statements statements(*m_shared, {m_editor, m_status, m_busy, results});
    statements.setRecorder(m_recorder.get());
    m_editor.setText(QStringLiteral("USE [%1]\nSELECT 1\n\nSELECT * FROM YOK").arg(m_list.items.first().first));
    try {
        statements.execSql();
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.serverLine(), 4);
        QCOMPARE(e.scriptLine(), 4);
    }
    // The single batch yields one log row, and its scriptKey ties it to this exact editor text.
    QCOMPARE(m_log->size(), 1);
    QCOMPARE(m_log->at(0).scriptLine, 4);
    QCOMPARE(m_log->at(0).scriptKey, RunRecorder::scriptKey(m_editor.text()));
}

// Going on after errors, the run ends with the count; each failed row still
// knows its line, and which script it belongs to.
void FailingLineTest::runLogRowsKeepTheLine()
{
    NoBatchProgress progress;
    RunOptions options;
    options.continueOnError = true;
    auto batch = runner(progress, options);
    m_editor.setText(kThreeBatches);
    QVERIFY_THROWS_EXCEPTION(Error, batch->run());
    qsizetype failedRows = 0;
    for (qsizetype i = 0; i < m_log->size(); ++i) {
        const RunLogEntry &row = m_log->at(i);
        if (row.outcome != RunLogEntry::Outcome::Failed)
            continue;
        ++failedRows;
        QCOMPARE(row.scriptLine, 7);
        QCOMPARE(row.scriptKey, RunRecorder::scriptKey(kThreeBatches));
        // Adding only a trailing space changes the key, so the key follows the exact script text.
        QVERIFY(row.scriptKey != RunRecorder::scriptKey(kThreeBatches + u' '));
    }
    // Only the second batch fails, so exactly one row is Failed.
    QCOMPARE(failedRows, 1);
}

QTEST_GUILESS_MAIN(FailingLineTest)
#include "tst_failingLine.moc"

// The workbench's commands against the stand-in server over the real driver.
#include "data/Connection.h"
#include "data/Query.h"
#include "core/Error.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "tests/support/Step.h"
#include "tests/support/BatchProgressDoubles.h"
#include "run/ui/BatchRunner.h"
#include "workbench/CannedQueries.h"
#include "run/SharedQuery.h"
#include "workbench/Statements.h"
#include "results/ui/Unit2.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace yorsabat;
using namespace yorsabat::workbench;
using namespace yorsabat::data;
using namespace yorsabat::run;
using namespace yorsabat::results;


namespace {

// Reads the cell's default-role value as text, which is how the tests below compare grid contents;
// an index outside the model yields an invalid index, so the result is whatever the model returns
// for it.
QString cell(const QAbstractItemModel *model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

// Collects the horizontal header labels from column 0 rightwards, so a comparison checks both the
// names and their order, and size() gives the column count.
QStringList headers(const QAbstractItemModel *model)
{
    QStringList names;
    for (int c = 0; c < model->columnCount(); ++c)
        names << model->headerData(c, Qt::Horizontal).toString();
    return names;
}

} // namespace

class WorkbenchStandinTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void execSqlShowsTheCurrentDatabase();
    void openRunsTheWholeBatchAndShowsRows();
    void openWithoutRowsetFails();
    void emptyEditorFails_data();
    void emptyEditorFails();
    void goLineIsRejectedByTheServer();
    void resultWindowEmptiesOnLaterStatements();
    void bottomGridColumns_data();
    void bottomGridColumns();
    void bottomRowsGrowToFitTheirText();

    void batchWithoutReportBoxes();
    void batchWithBothReportBoxes();
    void batchErrorInSecondOfThree();
    void batchCancelAfterFirst();

private:
    void connectFresh();
    QStringList tableInEveryDatabase(const QStringList &databases, const QString &table);

    // Lives for the whole test case; it is never reset in cleanup, so its databases keep the
    // effects of earlier tests.
    std::unique_ptr<testing::StandinServer> m_server;
    std::unique_ptr<data::Connection> m_connection;
    std::unique_ptr<data::Query> m_query;
    // Holds references to m_query and m_connection, so it must be destroyed before either of them.
    std::unique_ptr<ServerSharedQuery> m_shared;
    // Shows the rows of m_query: DBGrid1 is the top grid and cxGrid1DBTableView1 the bottom one
    // checked below.
    std::unique_ptr<TForm2> m_form;

    // These doubles record what the commands do: the editor's text, the status line's value and
    // writes, and whether the busy cursor is set; init resets them for each test.
    plain::Editor m_editor;
    plain::StatusLine m_status;
    plain::BusyCursor m_busy;
};

// The demo seed provides the VEZ_* databases and the SABITLER and MUHHAR tables that every test
// reads; if start fails, the whole case aborts with the server's own error text.
void WorkbenchStandinTest::initTestCase()
{
    testing::StandinServer::Options options;
    options.seedDemo = true;
    m_server = std::make_unique<testing::StandinServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

// Order matters: the connection is opened before the query is built on it, and the query gets the
// name "ADOQuery1", which appears as the prefix of the error text checked in
// openWithoutRowsetFails.
void WorkbenchStandinTest::init()
{
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    STEP(m_connection->open());
    m_query = std::make_unique<data::Query>(*m_connection, QStringLiteral("ADOQuery1"));
    m_shared = std::make_unique<ServerSharedQuery>(*m_query, *m_connection);
    m_form = std::make_unique<TForm2>(*m_query);
    // Resetting the doubles keeps one test's editor text, status or busy flag from leaking into
    // the next.
    m_editor = {};
    m_status = {};
    m_busy = {};
}

// Destroys in reverse order of construction, because the form, the shared query and the query each
// refer to what was built before them.
void WorkbenchStandinTest::cleanup()
{
    m_form.reset();
    m_shared.reset();
    m_query.reset();
    m_connection.reset();
}

void WorkbenchStandinTest::execSqlShowsTheCurrentDatabase()
{
    // Statements reads the editor and reports to the status line, busy cursor and form, in that
    // order of ports.
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    // Three statements with two USEs; the status must end up showing the database that is current
    // after the whole text ran, not the first one switched to.
    m_editor.setText(QStringLiteral("USE VEZ_001_2024\nSELECT * FROM SABITLER;\nUSE VEZ_002_2024"));
    STEP(statements.execSql());
    QCOMPARE(m_status.value, QStringLiteral("VEZ_002_2024"));
    // execSql clears the busy cursor again, shows no result window and leaves the query closed.
    QVERIFY(!m_busy.busy);
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_query->isOpen());

    // It stays current for later statements of any command.
    m_editor.setText(QStringLiteral("SELECT DB_NAME() AS N"));
    // DB_NAME() on the same shared connection proves the last USE still holds for a later Open.
    STEP(statements.open());
    QCOMPARE(cell(m_form->DBGrid1()->model(), 0, 0), QStringLiteral("VEZ_002_2024"));
}

void WorkbenchStandinTest::openRunsTheWholeBatchAndShowsRows()
{
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    // A sentinel value: Open must not write the status line, unlike execSql.
    m_status.value = QStringLiteral("unchanged");
    m_editor.setText(QStringLiteral("USE VEZ_003_2024\n"
                                    "UPDATE SABITLER SET SABITDEGER = 'güncellendi' WHERE SABITMODUL = 22\n"
                                    "SELECT SABITKONU, SABITDEGER FROM SABITLER WHERE SABITMODUL = 22"));
    STEP(statements.open());
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_busy.busy);
    QCOMPARE(m_status.value, QStringLiteral("unchanged"));
    const QAbstractItemModel *top = m_form->DBGrid1()->model();
    // Only the last statement's rowset is shown, and each of its rows already carries the UPDATE's
    // value, so the statements ran in order within one command.
    QCOMPARE(headers(top), (QStringList{"SABITKONU", "SABITDEGER"}));
    QVERIFY(top->rowCount() > 0);
    for (int r = 0; r < top->rowCount(); ++r)
        QCOMPARE(cell(top, r, 1), QStringLiteral("güncellendi"));
}

// Text with no rowset: Open throws the query-prefixed message, the form stays hidden and the busy
// cursor is left set after the throw.
void WorkbenchStandinTest::openWithoutRowsetFails()
{
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    m_editor.setText(QStringLiteral("USE VEZ_004_2024\nUPDATE SABITLER SET SABITDEGER = 'x' WHERE SABITMODUL = 25"));
    try {
        statements.open();
        QFAIL("an Open without a rowset must fail");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("ADOQuery1: CommandText does not return a result set"));
    }
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_busy.busy);
    // The update ran all the same.
    m_editor.setText(QStringLiteral("SELECT COUNT(*) AS N FROM SABITLER WHERE SABITMODUL = 25 AND SABITDEGER <> 'x'"));
    STEP(statements.open());
    QCOMPARE(cell(m_form->DBGrid1()->model(), 0, 0), QStringLiteral("0"));
}

void WorkbenchStandinTest::emptyEditorFails_data()
{
    // Runs the empty-editor test once per command.
    QTest::addColumn<bool>("open");
    QTest::newRow("ExecSQL") << false;
    QTest::newRow("Open") << true;
}

void WorkbenchStandinTest::emptyEditorFails()
{
    QFETCH(bool, open);
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    m_status.value = QStringLiteral("unchanged");
    // The editor is empty because init reset it; both commands throw, leave the status untouched
    // and keep the form hidden.
    QVERIFY_THROWS_EXCEPTION(Error, open ? statements.open() : statements.execSql());
    QCOMPARE(m_status.value, QStringLiteral("unchanged"));
    QVERIFY(!m_form->isVisible());
}

void WorkbenchStandinTest::goLineIsRejectedByTheServer()
{
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    // Statements sends the text as it is, GO line included, so the server's syntax error surfaces
    // as an Error and the status keeps its reset empty value.
    m_editor.setText(QStringLiteral("SELECT 1 AS A\nGO\nSELECT 2 AS B"));
    QVERIFY_THROWS_EXCEPTION(Error, statements.execSql());
    QCOMPARE(m_status.value, QString());
}

// After an Open fills both grids, a later execSql keeps the window visible but empties both grids,
// while the bottom grid keeps its six columns.
void WorkbenchStandinTest::resultWindowEmptiesOnLaterStatements()
{
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    m_editor.setText(QStringLiteral("USE VEZ_001_2024\nSELECT * FROM MUHHAR"));
    STEP(statements.open());
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->DBGrid1()->model()->rowCount() > 0);
    QVERIFY(m_form->cxGrid1DBTableView1()->model()->rowCount() > 0);

    m_editor.setText(QStringLiteral("SELECT 1 AS A"));
    STEP(statements.execSql());
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->DBGrid1()->model()->rowCount(), 0);
    QCOMPARE(m_form->cxGrid1DBTableView1()->model()->rowCount(), 0);
    QCOMPARE(headers(m_form->cxGrid1DBTableView1()->model()).size(), 6);
}

void WorkbenchStandinTest::bottomGridColumns_data()
{
    // One row loads the canned voucher query, the other an unrelated two-column SELECT.
    QTest::addColumn<bool>("voucher");
    QTest::newRow("voucher breakdown") << true;
    QTest::newRow("unrelated result") << false;
}

void WorkbenchStandinTest::bottomGridColumns()
{
    QFETCH(bool, voucher);
    // The canned query builder takes its year from this box.
    plain::TextBox yearBox(QStringLiteral("2024"));
    CannedQueries canned(m_editor, yearBox);
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    // The database switch runs directly through the shared query, so the editor holds only the
    // canned SELECT or the plain one.
    STEP(m_shared->execSql(QStringLiteral("USE VEZ_001_2024")));
    if (voucher)
        STEP(canned.loadVoucherQuery());
    else
        m_editor.setText(QStringLiteral("SELECT SABITMODUL, SABITKONU FROM SABITLER"));
    STEP(statements.open());

    const QAbstractItemModel *top = m_form->DBGrid1()->model();
    const QAbstractItemModel *bottom = m_form->cxGrid1DBTableView1()->model();
    // The bottom grid has these six columns whatever the top query returns.
    QCOMPARE(headers(bottom), (QStringList{"MUHHAREVRAKTAR", "MUHHARACIKLAMA", "MUHHARTUTAR", "MUHHAREVRAKNO",
                                          "MUHHARBATIPI", "MUHHARSIRANO"}));
    // One bottom row per top row, in the same order.
    QCOMPARE(bottom->rowCount(), top->rowCount());
    QVERIFY(top->rowCount() > 0);
    if (voucher) {
        // Voucher breakdown: the first five bottom columns are filled on each row, MUHHARSIRANO
        // stays blank, and column 3 matches the top row's MUHHAREVRAKNO, so the two grids stay
        // row-aligned.
        QCOMPARE(top->columnCount(), 7);
        const int evrakNo = headers(top).indexOf(QStringLiteral("MUHHAREVRAKNO"));
        for (int r = 0; r < bottom->rowCount(); ++r) {
            for (int c = 0; c < 5; ++c)
                QVERIFY2(!cell(bottom, r, c).isEmpty(), qPrintable(QStringLiteral("row %1 col %2").arg(r).arg(c)));
            QCOMPARE(cell(bottom, r, 5), QString());
            QCOMPARE(cell(bottom, r, 3), cell(top, r, evrakNo));
        }
    } else {
        // Unrelated result: the bottom columns exist but the first row's cells are all empty.
        QCOMPARE(top->columnCount(), 2);
        for (int c = 0; c < 6; ++c)
            QCOMPARE(cell(bottom, 0, c), QString());
    }
}

void WorkbenchStandinTest::bottomRowsGrowToFitTheirText()
{
    Statements statements(*m_shared, {m_editor, m_status, m_busy, *m_form});
    m_editor.setText(QStringLiteral("USE VEZ_001_2024\nSELECT * FROM MUHHAR ORDER BY MUHHARSIRANO"));
    STEP(statements.open());
    // The form must be on screen so the viewport has a real height and rows in sight get measured.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTableView *bottom = m_form->cxGrid1DBTableView1();
    // The default section size is the one-line height that unfitted rows keep.
    const int oneLine = bottom->verticalHeader()->defaultSectionSize();
    const int description = 1; // MUHHARACIKLAMA, 163 pixels wide
    // A row needs wrapping when its description, measured in the view's own font, is wider than
    // the 163-pixel column.
    const auto needsWrap = [&](int row) {
        return bottom->fontMetrics().horizontalAdvance(cell(bottom->model(), row, description)) > 163;
    };

    // Rows in sight whose description is wider than its column grow; rows far
    // below are not measured.
    const int rows = bottom->model()->rowCount();
    QVERIFY(rows > 30);
    int grown = 0;
    // Walks from row 0 to the last row in the viewport; if rowAt returns -1 the loop does not run.
    // QTRY_VERIFY polls, because the height is applied after the view lays out.
    for (int r = 0; r <= bottom->rowAt(bottom->viewport()->height() - 1) && r >= 0; ++r) {
        if (needsWrap(r)) {
            QTRY_VERIFY(bottom->rowHeight(r) > oneLine);
            ++grown;
        }
    }
    QVERIFY2(grown > 0, "the demo ledger has descriptions wider than their column");
    // The last row lies below the first view and has not been measured, so it still has the
    // default height.
    QCOMPARE(bottom->rowHeight(rows - 1), oneLine);

    // Scrolled to the end, the rows then in sight are fitted too.
    bottom->scrollToBottom();
    int last = -1;
    // Searches upward for the last row that needs wrapping and stops at the first hit; with 40
    // rows where row 38 wraps and row 39 does not, r=39 leaves last at -1 and r=38 sets it to 38.
    for (int r = rows - 1; r >= 0 && last < 0; --r)
        last = needsWrap(r) ? r : -1;
    QVERIFY(last >= 0);
    // Scrolling that row into sight is what makes the view measure and grow it.
    bottom->scrollTo(bottom->model()->index(last, description));
    QTRY_VERIFY(bottom->rowHeight(last) > oneLine);
    // The top grid keeps one line per row.
    QCOMPARE(m_form->DBGrid1()->rowHeight(0), m_form->DBGrid1()->verticalHeader()->defaultSectionSize());
}

// Uses a query of its own on the same connection, so the shared query's result is left alone, but
// each USE still changes the connection's current database. On the first error it returns just
// "error: " plus the message, which makes the caller's comparison fail with that text. The
// brackets let names with spaces such as "VEZ ARSIV 2022" through.
QStringList WorkbenchStandinTest::tableInEveryDatabase(const QStringList &databases, const QString &table)
{
    // Which of the databases hold the table, read through a query of its own.
    data::Query probe(*m_connection, QStringLiteral("probe"));
    QStringList holding;
    for (const QString &database : databases) {
        probe.setSql(QStringLiteral("USE [%1]\nSELECT name FROM sys.tables WHERE name = '%2'").arg(database, table));
        try {
            probe.open();
        } catch (const Error &e) {
            return {QStringLiteral("error: ") + e.message()};
        }
        if (probe.result()->rowCount() > 0)
            holding << database;
    }
    return holding;
}

void WorkbenchStandinTest::batchWithoutReportBoxes()
{
    plain::CheckList list;
    // Each item is a name and its check state; only checked databases run, so VEZ_001_2023 must be
    // skipped.
    list.items = {{"VEZ_001_2024", true}, {"VEZ_001_2023", false}, {"VEZ ARSIV 2022", true}, {"VEZ_002_2024", true}};
    plain::Toggle detailed, summary;
    NoBatchProgress progress;
    // No report hooks are passed, so only the editor's text runs in each database.
    BatchRunner runner(*m_shared, {list, detailed, summary, m_editor, m_status, m_busy, progress});
    m_editor.setText(QStringLiteral("CREATE TABLE BATCH_NONE (X int)"));
    STEP(runner.run());

    QCOMPARE(tableInEveryDatabase({"VEZ_001_2024", "VEZ_001_2023", "VEZ ARSIV 2022", "VEZ_002_2024"},
                                  QStringLiteral("BATCH_NONE")),
             (QStringList{"VEZ_001_2024", "VEZ ARSIV 2022", "VEZ_002_2024"}));
    // The status line is written once per database run, in list order; afterwards every item is
    // unchecked, including the one that never ran.
    QCOMPARE(m_status.writes, (QStringList{"VEZ_001_2024", "VEZ ARSIV 2022", "VEZ_002_2024"}));
    for (const auto &item : list.items)
        QVERIFY(!item.second);
    QVERIFY(!m_busy.busy);
}

void WorkbenchStandinTest::batchWithBothReportBoxes()
{
    plain::CheckList list;
    list.items = {{"VEZ_003_2024", true}, {"VEZ_004_2024", true}};
    plain::Toggle detailed, summary;
    // With both boxes checked the runner calls the detailed and then the summary hook for each
    // database instead of running the editor's own text.
    detailed.checked = summary.checked = true;
    NoBatchProgress progress;
    QStringList calls;
    const auto report = [&](const QString &kind) {
        // Records the hook kind with the connection's default database at call time, proving the
        // runner switched databases before calling it; setting the editor text gives the runner
        // valid SQL to send.
        calls << kind + QLatin1Char('@') + m_connection->defaultDatabase();
        m_editor.setText(kind + QStringLiteral(" query text"));
    };
    BatchRunner runner(*m_shared, {list, detailed, summary, m_editor, m_status, m_busy, progress},
                       {[&] { report(QStringLiteral("DETAY")); }, [&] { report(QStringLiteral("OZET")); }});
    // The editor's own text must never reach the server: it would fail.
    m_editor.setText(QStringLiteral("not sql at all"));
    STEP(runner.run());

    // Both hooks run, DETAY before OZET, for each database in list order.
    QCOMPARE(calls, (QStringList{"DETAY@VEZ_003_2024", "OZET@VEZ_003_2024", "DETAY@VEZ_004_2024",
                                 "OZET@VEZ_004_2024"}));
    QCOMPARE(m_status.writes, (QStringList{"VEZ_003_2024", "VEZ_004_2024"}));
    QVERIFY(!list.items[0].second && !list.items[1].second);
}

void WorkbenchStandinTest::batchErrorInSecondOfThree()
{
    plain::CheckList list;
    // PERSONEL_TAKIP is checked in second place, so the failure comes after one database has
    // succeeded.
    list.items = {{"VEZ_004_2024", true}, {"PERSONEL_TAKIP", true}, {"VEZ_005_2024", true}};
    plain::Toggle detailed, summary;
    NoBatchProgress progress;
    BatchRunner runner(*m_shared, {list, detailed, summary, m_editor, m_status, m_busy, progress});
    // PERSONEL_TAKIP has no MUHHAR: the second statement fails after the first ran.
    m_editor.setText(QStringLiteral("CREATE TABLE BATCH_ERR (X int)\nUPDATE MUHHAR SET MUHHARBELTUR = MUHHARBELTUR"));
    QVERIFY_THROWS_EXCEPTION(Error, runner.run());

    // The run stops at the failure: the first database is unchecked, the failing and the untried
    // ones stay checked, the connection remains in the failing database and the busy cursor is
    // left set.
    QCOMPARE(list.items[0].second, false);
    QCOMPARE(list.items[1].second, true);
    QCOMPARE(list.items[2].second, true);
    QCOMPARE(m_connection->defaultDatabase(), QStringLiteral("PERSONEL_TAKIP"));
    QCOMPARE(m_status.writes, QStringList{"VEZ_004_2024"});
    QVERIFY(m_busy.busy);
    // Nothing is rolled back: the failing database keeps what ran before the error.
    QCOMPARE(tableInEveryDatabase({"VEZ_004_2024", "PERSONEL_TAKIP", "VEZ_005_2024"}, QStringLiteral("BATCH_ERR")),
             (QStringList{"VEZ_004_2024", "PERSONEL_TAKIP"}));
}

void WorkbenchStandinTest::batchCancelAfterFirst()
{
    plain::CheckList list;
    list.items = {{"VEZ_002_2024", true}, {"VEZ_003_2024", true}, {"VEZ_005_2024", true}};
    plain::Toggle detailed, summary;
    summary.checked = true;
    // The test expects this double to cancel the run once the first database is done.
    CancelAfter progress(1);
    QStringList calls;
    BatchRunner runner(*m_shared, {list, detailed, summary, m_editor, m_status, m_busy, progress},
                       {{}, [&] { calls << m_connection->defaultDatabase(); }});
    m_editor.setText(QStringLiteral("CREATE TABLE BATCH_CANCEL (X int)"));
    STEP(runner.run());

    // A cancel is not an error: run returns normally, wasCancelled reports it, the busy cursor is
    // cleared and only the first database holds the table.
    QVERIFY(runner.wasCancelled());
    QCOMPARE(calls, QStringList{"VEZ_002_2024"});
    QCOMPARE(list.items[0].second, false);
    QCOMPARE(list.items[1].second, true);
    QCOMPARE(list.items[2].second, true);
    QVERIFY(!m_busy.busy);
    QCOMPARE(tableInEveryDatabase({"VEZ_002_2024", "VEZ_003_2024", "VEZ_005_2024"}, QStringLiteral("BATCH_CANCEL")),
             QStringList{"VEZ_002_2024"});
}

QTEST_MAIN(WorkbenchStandinTest)
#include "tst_statementsAndBatch.moc"

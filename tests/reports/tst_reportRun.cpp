// The report commands against the stand-in server's demo data, with the real
// batch run between them.
#include "ReferenceWorkbook.h"
#include "WorkbookReader.h"

#include "reports/ReportCommands.h"
#include "reports/ReportQueries.h"
#include "reports/ReportRun.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "core/Error.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "tests/support/BatchProgressDoubles.h"
#include "run/ui/BatchRunner.h"
#include "run/SharedQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace yorsabat;
using reports::ReportKind;

namespace {

// Records the connection's current database each time the command shows its asset view; an empty
// list means nothing was shown.
struct CountingView : reports::AssetView
{
    QStringList shownIn; // current database at each show
    // Must point at a live connection before any show; init sets it to the fresh one.
    data::Connection *connection = nullptr;
    void showView() override { shownIn << connection->defaultDatabase(); }
};

// Columns of the workbook, 0-based.
enum { KOD = 0, GIRIS_TAR = 3, GIRIS_TUTAR = 4, AMORT_BITIS = 6, DONEM = 7, YIL = 8, DUZ_SON_AKTIF = 10,
       // Only the columns these tests read, at the same indexes as SheetColumn in the workbook
       // tests.
       AYRILAN = 16, TOP_BIRIK = 19, TOP_AKTIF = 20 };

// Sheet row of an asset code and quarter; -1 when absent.
int findRow(const WorkbookContents &book, const QString &code, int quarter)
{
    // Row 0 holds the titles, so the search starts at 1. Summary rows carry DONEM 0, so they are
    // found with quarter 0.
    for (int r = 1; r < book.rows.size(); ++r)
        if (book.text(r, KOD) == code && book.integer(r, DONEM) == quarter)
            return r;
    return -1;
}

QStringList filesIn(const QString &dir)
{
    // Files only, sorted by name, so the expected lists below are in alphabetical order, for
    // example _Detay before _Ozet for one database.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class ReportRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ownBoxCheckedWritesCurrentDatabaseOnly_data();
    void ownBoxCheckedWritesCurrentDatabaseOnly();
    void ownBoxUncheckedWithNothingChecked();
    void ownBoxUncheckedRunsBatchFirst();
    void otherReportRunsInsideTheBatch();
    void batchWithBothBoxes();
    void errorInSecondOfThreeDatabases();
    void cancelAfterFirstDatabase();
    void cancelDuringLastDatabase_data();
    void cancelDuringLastDatabase();
    void emptyEditorWithReportBox_data();
    void emptyEditorWithReportBox();
    void removedWorkingDirectory();
    void yearMatchingNothingGivesHeaderOnly_data();
    void yearMatchingNothingGivesHeaderOnly();
    void unwritableWorkingDirectory();
    void fileNameOfDatabase_data();
    void fileNameOfDatabase();
    void databaseWithBlankInName();

private:
    void use(const QString &database);
    void run(ReportKind kind);
    QString file(const QString &name) const { return m_dir->filePath(name); }
    int reportRows(ReportKind kind, const QString &database);

    std::unique_ptr<testing::StandinServer> m_server;
    std::unique_ptr<data::Connection> m_connection;
    // ADOQuery1 backs the batch runner's shared query and ADOQuery11 backs the report commands;
    // both use the one connection.
    std::unique_ptr<data::Query> m_adoQuery1;
    std::unique_ptr<data::Query> m_adoQuery11;
    std::unique_ptr<run::ServerSharedQuery> m_shared;
    std::unique_ptr<run::BatchRunner> m_runner;
    std::unique_ptr<reports::ReportCommands> m_commands;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;

    plain::Editor m_editor;
    plain::TextBox m_year;
    plain::Toggle m_detailedBox, m_summaryBox;
    plain::CheckList m_list;
    plain::StatusLine m_status;
    plain::BusyCursor m_busy;
    run::NoBatchProgress m_noProgress;
    // The progress object handed to the runner built in init; init sets it back to m_noProgress
    // for each test.
    run::BatchProgress *m_progress = &m_noProgress;
    CountingView m_view;
};

void ReportRunTest::initTestCase()
{
    testing::StandinServer::Options options;
    options.seedDemo = true;
    // One server with demo data serves the whole test case; each test opens a new connection to it
    // in init.
    m_server = std::make_unique<testing::StandinServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    // Saved so that cleanup can leave the per-test working directory before it is removed.
    m_previousDir = QDir::currentPath();
}

void ReportRunTest::init()
{
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    m_connection->open();
    m_adoQuery1 = std::make_unique<data::Query>(*m_connection, u"ADOQuery1"_qs);
    m_adoQuery11 = std::make_unique<data::Query>(*m_connection, u"ADOQuery11"_qs);
    m_shared = std::make_unique<run::ServerSharedQuery>(*m_adoQuery1, *m_connection);
    m_editor = {};
    m_year.value = u"2024"_qs;
    m_detailedBox.checked = m_summaryBox.checked = false;
    m_list.items.clear();
    m_status = {};
    m_busy = {};
    m_progress = &m_noProgress;
    m_view.shownIn.clear();
    m_view.connection = m_connection.get();
    // The runner's two report callbacks go through run(), so reports produced inside a batch use
    // the same ReportCommands as a direct command.
    m_runner = std::make_unique<run::BatchRunner>(
        *m_shared,
        run::BatchRunner::Controls{m_list, m_detailedBox, m_summaryBox, m_editor, m_status, m_busy,
                                         *m_progress},
        run::BatchRunner::Reports{[this] { run(ReportKind::Detailed); },
                                        [this] { run(ReportKind::Summary); }});
    m_commands = std::make_unique<reports::ReportCommands>(
        *m_connection, *m_adoQuery11,
        reports::ReportCommands::Controls{m_editor, m_year, m_detailedBox, m_summaryBox}, [this] {
            // The batch callback returns false when the run was cancelled;
            // cancelAfterFirstDatabase then expects the command to write and show nothing of its
            // own.
            m_runner->run();
            return !m_runner->wasCancelled();
        });
    m_commands->setAssetView(&m_view);
    // Reports go to the working directory: a fresh one per test.
    m_dir = std::make_unique<QTemporaryDir>();
    // Reports are written to the working directory, so each test gets an empty one and file
    // listings see only its own output.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void ReportRunTest::cleanup()
{
    // The working directory moves back first, so the temporary one can be removed at the end.
    QDir::setCurrent(m_previousDir);
    // Commands and runner were built on references to the shared query, the queries and the
    // connection, so they go first and the connection goes last.
    m_commands.reset();
    m_runner.reset();
    m_shared.reset();
    m_adoQuery11.reset();
    m_adoQuery1.reset();
    m_connection.reset();
    m_dir.reset();
}

void ReportRunTest::use(const QString &database)
{
    // The brackets quote the name, so a name with blanks such as VEZ ARSIV 2022 works.
    m_shared->execSql(u"USE ["_qs + database + u']');
}

// detailed() / summary() as the main window wires them.
void ReportRunTest::run(ReportKind kind)
{
    if (kind == ReportKind::Detailed)
        m_commands->detailed();
    else
        m_commands->summary();
}

// Rows the report query gives in a database, asked independently of the run.
int reportRows(data::Connection &connection, ReportKind kind, const QString &database)
{
    // A separate Query with its own name, so the report result held by ADOQuery11 stays untouched.
    // The year is fixed at 2024.
    data::Query probe(connection, u"probe"_qs);
    // The USE runs in the same batch as the report text, and it also switches the connection's
    // current database.
    probe.setSql(u"USE ["_qs + database + u"]\n"_qs
                 + (kind == ReportKind::Detailed ? reports::detailedReportQuery(u"2024"_qs)
                                                 : reports::summaryReportQuery(u"2024"_qs)));
    probe.open();
    return int(probe.result()->rowCount());
}

int ReportRunTest::reportRows(ReportKind kind, const QString &database)
{
    // The probe's USE changes the current database, so it is noted here and selected again
    // afterwards.
    const QString current = m_connection->defaultDatabase();
    const int rows = ::reportRows(*m_connection, kind, database);
    use(current);
    return rows;
}

void ReportRunTest::ownBoxCheckedWritesCurrentDatabaseOnly_data()
{
    QTest::addColumn<ReportKind>("kind");
    QTest::newRow("detailed") << ReportKind::Detailed;
    QTest::newRow("summary") << ReportKind::Summary;
}

void ReportRunTest::ownBoxCheckedWritesCurrentDatabaseOnly()
{
    QFETCH(ReportKind, kind);
    const bool detailed = kind == ReportKind::Detailed;
    (detailed ? m_detailedBox : m_summaryBox).checked = true;
    // Both listed databases are checked, but with its own box checked the command writes only for
    // the current database and the list stays as it was.
    m_list.items = {{u"VEZ_002_2024"_qs, true}, {u"VEZ_003_2024"_qs, true}};
    m_editor.setText(u"SELECT 1"_qs);
    use(u"VEZ_001_2024"_qs);

    run(kind);

    const QString name = detailed ? u"VEZ_001_2024_Detay.xlsx"_qs : u"VEZ_001_2024_Ozet.xlsx"_qs;
    QCOMPARE(filesIn(m_dir->path()), QStringList{name});
    // No show: with its own box checked, the command only writes the file.
    QVERIFY(m_view.shownIn.isEmpty());
    QCOMPARE(m_list.items[0].second, true); // no batch
    QCOMPARE(m_list.items[1].second, true);
    QVERIFY(m_status.writes.isEmpty());
    QCOMPARE(m_editor.text(), detailed ? reports::detailedReportQuery(u"2024"_qs)
                                       : reports::summaryReportQuery(u"2024"_qs));
    QVERIFY(m_adoQuery11->isOpen());

    // Written while the rows arrived, the workbook is the one the rows the
    // asset view holds give when written all at once.
    QTemporaryDir elsewhere;
    const QString atOnce = elsewhere.filePath(u"atOnce.xlsx"_qs);
    // The rows ADOQuery11 still holds, written by the reference writer, must give the same
    // workbook as the file written while the rows came in.
    reference::writeAssetWorkbook(*m_adoQuery11->result(), atOnce);
    QCOMPARE(reference::workbookDifference(atOnce, file(name)), QString());

    const WorkbookContents book = readWorkbook(file(name));
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // The demo data gives 160 detailed or 40 summary rows for VEZ_001_2024, plus the title row.
    QCOMPARE(book.rows.size(), (detailed ? 160 : 40) + 1);
    QCOMPARE(book.text(0, DONEM), u"DÖNEM"_qs);

    if (detailed) {
        // DMB-0001's fourth quarter: the amount above seven digits exact, the totals.
        const int r = findRow(book, u"DMB-0001"_qs, 4);
        QVERIFY(r > 0);
        QCOMPARE(book.kind(r, GIRIS_TAR), u"date"_qs);
        QCOMPARE(book.text(r, GIRIS_TAR), u"2022-06-15T00:00:00"_qs);
        QCOMPARE(book.number(r, GIRIS_TUTAR), 12345678.91);
        QCOMPARE(book.integer(r, YIL), 2024);
        QCOMPARE(book.number(r, DUZ_SON_AKTIF), 27751818.32);
        QCOMPARE(book.number(r, TOP_BIRIK), 8325545.46);
        QCOMPARE(book.number(r, TOP_AKTIF), 27751818.32);
        // The other three quarters of DMB-0001 are present too.
        for (int quarter = 1; quarter <= 3; ++quarter)
            QVERIFY(findRow(book, u"DMB-0001"_qs, quarter) > 0);
        // The fallback of an unadjusted fourth quarter; a NULL total gives 0.
        const int fallback = findRow(book, u"DMB-0002"_qs, 4);
        QCOMPARE(book.number(fallback, DUZ_SON_AKTIF), 845000.0);
        QCOMPARE(book.number(fallback, TOP_BIRIK), 42250.0);
        const int nulls = findRow(book, u"DMB-0005"_qs, 4);
        QCOMPARE(book.number(nulls, TOP_BIRIK), 0.0);
        QCOMPARE(book.number(nulls, AMORT_BITIS), 0.0);
        // Left or excluded assets are not in it; duplicate rows fold.
        QCOMPARE(findRow(book, u"DMB-0003"_qs, 1), -1);
        QCOMPARE(findRow(book, u"DMB-0004"_qs, 1), -1);
        // DMB-0008 must appear exactly once per quarter, four rows in all.
        int dmb8 = 0;
        for (int row = 1; row < book.rows.size(); ++row)
            dmb8 += book.text(row, KOD) == u"DMB-0008"_qs ? 1 : 0;
        QCOMPARE(dmb8, 4);
    } else {
        // Summary rows carry DONEM 0.
        const int r = findRow(book, u"DMB-0001"_qs, 0);
        QVERIFY(r > 0);
        QCOMPARE(book.number(r, AYRILAN), 2552198.71);
        QCOMPARE(book.number(r, TOP_AKTIF), 27751818.32);
    }
}

void ReportRunTest::ownBoxUncheckedWithNothingChecked()
{
    use(u"VEZ_004_2024"_qs);
    m_list.items = {{u"VEZ_002_2024"_qs, false}};
    // With its own box unchecked and no database checked, no batch runs. The report goes to the
    // current database, VEZ_004_2024, with one show.
    run(ReportKind::Summary);

    QCOMPARE(filesIn(m_dir->path()), QStringList{u"VEZ_004_2024_Ozet.xlsx"_qs});
    QCOMPARE(m_view.shownIn, QStringList{u"VEZ_004_2024"_qs});
    QVERIFY(m_status.writes.isEmpty());
    QCOMPARE(m_editor.text(), reports::summaryReportQuery(u"2024"_qs));
}

void ReportRunTest::ownBoxUncheckedRunsBatchFirst()
{
    use(u"VEZ_001_2024"_qs);
    // VEZ_001_2023 is unchecked and must be skipped; the other three run in list order.
    m_list.items = {{u"VEZ_002_2024"_qs, true}, {u"VEZ_001_2023"_qs, false}, {u"VEZ_003_2024"_qs, true},
                    {u"VEZ_005_2024"_qs, true}};
    run(ReportKind::Detailed);

    // The batch ran the editor's text (the detailed query) in each; the report
    // then went to the last database it processed.
    QCOMPARE(m_status.writes, (QStringList{u"VEZ_002_2024"_qs, u"VEZ_003_2024"_qs, u"VEZ_005_2024"_qs}));
    // Each processed item is unchecked after its turn, and the skipped one was unchecked already.
    for (const auto &item : m_list.items)
        QVERIFY(!item.second);
    QCOMPARE(filesIn(m_dir->path()), QStringList{u"VEZ_005_2024_Detay.xlsx"_qs});
    QCOMPARE(m_view.shownIn, QStringList{u"VEZ_005_2024"_qs});
    const WorkbookContents book = readWorkbook(file(u"VEZ_005_2024_Detay.xlsx"_qs));
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // The sheet's row count matches an independent query in the same database, and ADOQuery11
    // holds the same number of rows.
    QCOMPARE(int(book.rows.size()) - 1, reportRows(ReportKind::Detailed, u"VEZ_005_2024"_qs));
    QCOMPARE(int(m_adoQuery11->result()->rowCount()), int(book.rows.size()) - 1);
}

void ReportRunTest::otherReportRunsInsideTheBatch()
{
    m_summaryBox.checked = true;
    m_list.items = {{u"VEZ_002_2024"_qs, true}, {u"VEZ_004_2024"_qs, true}};
    // The summary box makes the batch write a summary per database. The detailed command's own
    // report then goes to the last database, VEZ_004_2024, and is shown there once.
    run(ReportKind::Detailed);

    QCOMPARE(filesIn(m_dir->path()), (QStringList{u"VEZ_002_2024_Ozet.xlsx"_qs, u"VEZ_004_2024_Detay.xlsx"_qs,
                                                   u"VEZ_004_2024_Ozet.xlsx"_qs}));
    QCOMPARE(m_view.shownIn, QStringList{u"VEZ_004_2024"_qs});
    // The editor keeps the summary query that the batch's last report put there.
    QCOMPARE(m_editor.text(), reports::summaryReportQuery(u"2024"_qs));
    // The command's own report still opens the detailed query.
    const WorkbookContents detailed = readWorkbook(file(u"VEZ_004_2024_Detay.xlsx"_qs));
    QCOMPARE(int(detailed.rows.size()) - 1, reportRows(ReportKind::Detailed, u"VEZ_004_2024"_qs));
    QVERIFY(detailed.rows.size() > 1);
    QCOMPARE(detailed.integer(1, DONEM) >= 1, true);
    const WorkbookContents summary = readWorkbook(file(u"VEZ_002_2024_Ozet.xlsx"_qs));
    QCOMPARE(int(summary.rows.size()) - 1, reportRows(ReportKind::Summary, u"VEZ_002_2024"_qs));
    // A summary's first row has DONEM 0, while a detailed one has a quarter of 1 or more.
    QCOMPARE(summary.integer(1, DONEM), 0);
}

void ReportRunTest::batchWithBothBoxes()
{
    m_detailedBox.checked = m_summaryBox.checked = true;
    const QStringList databases{u"VEZ_001_2024"_qs, u"VEZ_003_2024"_qs, u"VEZ_005_2024"_qs};
    for (const QString &d : databases)
        m_list.items.append({d, true});
    m_editor.setText(u"this is not SQL"_qs); // must never reach the server
    // The runner is started directly, not through a command, so the view is never shown.
    m_runner->run();

    QStringList expected;
    for (const QString &d : databases)
        expected << d + u"_Detay.xlsx"_qs << d + u"_Ozet.xlsx"_qs;
    // Two files per database, in name order, _Detay before _Ozet.
    QCOMPARE(filesIn(m_dir->path()), expected);
    QVERIFY(m_view.shownIn.isEmpty());
    QCOMPARE(m_editor.text(), reports::summaryReportQuery(u"2024"_qs));
    for (const QString &d : databases) {
        for (ReportKind kind : {ReportKind::Detailed, ReportKind::Summary}) {
            const QString name = d + reports::reportSuffix(kind);
            const WorkbookContents book = readWorkbook(file(name));
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            QCOMPARE(int(book.rows.size()) - 1, reportRows(kind, d));
        }
    }
}

void ReportRunTest::errorInSecondOfThreeDatabases()
{
    // PERSONEL_TAKIP has no fixed-asset tables: its report fails when opened.
    m_detailedBox.checked = true;
    m_list.items = {{u"VEZ_002_2024"_qs, true}, {u"PERSONEL_TAKIP"_qs, true}, {u"VEZ_003_2024"_qs, true}};
    // The failure leaves the batch as an Error exception.
    QVERIFY_THROWS_EXCEPTION(Error, m_runner->run());

    // Only the database before the failure got its file and was unchecked; the failing one and the
    // one after it stay checked.
    QCOMPARE(filesIn(m_dir->path()), QStringList{u"VEZ_002_2024_Detay.xlsx"_qs});
    QCOMPARE(m_list.items[0].second, false);
    QCOMPARE(m_list.items[1].second, true);
    QCOMPARE(m_list.items[2].second, true);
    // The connection is left on the database that failed.
    QCOMPARE(m_connection->defaultDatabase(), u"PERSONEL_TAKIP"_qs);
    QCOMPARE(m_status.writes, QStringList{u"VEZ_002_2024"_qs});
    QCOMPARE(m_editor.text(), reports::detailedReportQuery(u"2024"_qs));
}

void ReportRunTest::cancelAfterFirstDatabase()
{
    // Built with 1; the checks below show the run stopping after the first turn.
    run::CancelAfter cancel(1);
    m_progress = &cancel;
    // A runner built on the cancelling progress replaces the one from init.
    m_runner = std::make_unique<run::BatchRunner>(
        *m_shared,
        run::BatchRunner::Controls{m_list, m_detailedBox, m_summaryBox, m_editor, m_status, m_busy, cancel},
        run::BatchRunner::Reports{[this] { run(ReportKind::Detailed); },
                                        [this] { run(ReportKind::Summary); }});
    m_summaryBox.checked = true;
    m_list.items = {{u"VEZ_002_2024"_qs, true}, {u"VEZ_003_2024"_qs, true}, {u"VEZ_004_2024"_qs, true}};
    run(ReportKind::Detailed);

    // The run stopped before the second database, and the command with it.
    QCOMPARE(filesIn(m_dir->path()), QStringList{u"VEZ_002_2024_Ozet.xlsx"_qs});
    QVERIFY(m_view.shownIn.isEmpty());
    // The first turn finished and was unchecked; the other two never ran.
    QCOMPARE(m_list.items[0].second, false);
    QCOMPARE(m_list.items[1].second, true);
    QCOMPARE(m_list.items[2].second, true);
}

void ReportRunTest::cancelDuringLastDatabase_data()
{
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<bool>("summaryBox");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("the only database") << QStringList{u"VEZ_002_2024"_qs} << false << QStringList{};
    QTest::newRow("the last of three, summaries per database")
        << QStringList{u"VEZ_002_2024"_qs, u"VEZ_003_2024"_qs, u"VEZ_004_2024"_qs} << true
        << QStringList{u"VEZ_002_2024_Ozet.xlsx"_qs, u"VEZ_003_2024_Ozet.xlsx"_qs, u"VEZ_004_2024_Ozet.xlsx"_qs};
}

void ReportRunTest::cancelDuringLastDatabase()
{
    // "İptal" pressed while the last database's turn runs: the turn ends,
    // then the detailed command that started the run writes and shows nothing.
    QFETCH(QStringList, databases);
    QFETCH(bool, summaryBox);
    QFETCH(QStringList, files);
    // Built with the number of databases, so the cancellation comes in the last turn.
    run::CancelAfter cancel(int(databases.size()));
    m_runner = std::make_unique<run::BatchRunner>(
        *m_shared,
        run::BatchRunner::Controls{m_list, m_detailedBox, m_summaryBox, m_editor, m_status, m_busy, cancel},
        run::BatchRunner::Reports{[this] { run(ReportKind::Detailed); }, [this] { run(ReportKind::Summary); }});
    // Without the summary box no file is written at all; with it, each turn still writes its
    // summary.
    m_summaryBox.checked = summaryBox;
    for (const QString &d : databases)
        m_list.items.append({d, true});
    run(ReportKind::Detailed);

    QCOMPARE(filesIn(m_dir->path()), files);
    QVERIFY(m_view.shownIn.isEmpty());
    for (const auto &item : m_list.items)
        QVERIFY(!item.second); // every turn completed
    // Each database's turn reported on the status line, in list order.
    QCOMPARE(m_status.writes, databases);
    QVERIFY(!m_adoQuery11->isOpen() || summaryBox); // the command's own report never opened
}

void ReportRunTest::emptyEditorWithReportBox_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("detailedBox");
    QTest::addColumn<bool>("summaryBox");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");
    const QStringList summaries{u"VEZ_001_2024_Ozet.xlsx"_qs, u"VEZ_002_2024_Ozet.xlsx"_qs};
    QTest::newRow("empty, summary box") << QString() << false << true << summaries << QString();
    QTest::newRow("blank, summary box") << u" \n\t"_qs << false << true << summaries << QString();
    QTest::newRow("empty, detailed box") << QString() << true << false
                                         << QStringList{u"VEZ_001_2024_Detay.xlsx"_qs, u"VEZ_002_2024_Detay.xlsx"_qs}
                                         << QString();
    // With no box checked and nothing typed there is nothing to run, and ADOQuery1 raises this
    // exact message.
    QTest::newRow("empty, no box") << QString() << false << false << QStringList{}
                                   << u"ADOQuery1: CommandText is empty"_qs;
}

void ReportRunTest::emptyEditorWithReportBox()
{
    // The typical request: a report per database, "Başlat" with nothing typed.
    QFETCH(QString, editor);
    QFETCH(bool, detailedBox);
    QFETCH(bool, summaryBox);
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    m_detailedBox.checked = detailedBox;
    m_summaryBox.checked = summaryBox;
    m_editor.setText(editor);
    m_list.items = {{u"VEZ_001_2024"_qs, true}, {u"VEZ_002_2024"_qs, true}};
    QString raised;
    try {
        // Started directly, not through a report command.
        m_runner->run();
    } catch (const Error &e) {
        raised = e.message();
    }
    // The exact text, which is empty when the run succeeded.
    QCOMPARE(raised, error);
    QCOMPARE(filesIn(m_dir->path()), files);
    if (error.isEmpty()) {
        QCOMPARE(m_list.items[0].second, false);
        QCOMPARE(m_list.items[1].second, false);
        for (const QString &name : files) {
            const WorkbookContents book = readWorkbook(file(name));
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            QVERIFY(book.rows.size() > 1);
        }
    } else {
        // Stopped at the first database, after its USE.
        QCOMPARE(m_list.items[0].second, true);
        QCOMPARE(m_connection->defaultDatabase(), u"VEZ_001_2024"_qs);
    }
}

void ReportRunTest::removedWorkingDirectory()
{
#ifndef Q_OS_LINUX
    QSKIP("a working directory in use cannot be removed here");
#else
    QTemporaryDir doomed;
    QVERIFY(QDir::setCurrent(doomed.path()));
    const QString gone = doomed.path();
    // Linux lets a directory be removed while it is the working directory, so the process keeps a
    // path that no longer exists.
    QVERIFY(doomed.remove());
    const QString inRoot = u"/VEZ_001_2024_Detay.xlsx"_qs;
    const bool rootHadFile = QFileInfo::exists(inRoot);
    // The root listings before and after show whether the run wrote anything there.
    const QStringList rootBefore = QDir(u"/"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    m_detailedBox.checked = true;
    use(u"VEZ_001_2024"_qs);
    QString raised;
    try {
        run(ReportKind::Detailed);
    } catch (const Error &e) {
        raised = e.message();
    }
    const QStringList rootAfter = QDir(u"/"_qs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    if (!rootHadFile && QFileInfo::exists(inRoot))
        QFile::remove(inRoot); // a failing run must not leave it behind
    // The message must say the working directory is missing and name the removed path.
    QVERIFY2(raised.contains(u"Çalışma klasörü bulunamadı"_qs), qPrintable(raised));
    QVERIFY2(raised.contains(gone), qPrintable(raised));
    QCOMPARE(rootAfter, rootBefore);        // nothing written anywhere, not even a temporary file
    QCOMPARE(m_adoQuery11->isOpen(), true); // it failed at the save, after opening
#endif
}

void ReportRunTest::yearMatchingNothingGivesHeaderOnly_data()
{
    QTest::addColumn<QString>("year");
    QTest::newRow("empty") << QString();
    QTest::newRow("quote") << u"2024' OR '1'='1"_qs;
}

void ReportRunTest::yearMatchingNothingGivesHeaderOnly()
{
    QFETCH(QString, year);
    // Whether empty or holding quotes, the year matches no rows; the quotes stay inside the
    // literal, as tst_reportQueries checks.
    m_year.value = year;
    use(u"VEZ_001_2024"_qs);
    run(ReportKind::Detailed);

    const WorkbookContents book = readWorkbook(file(u"VEZ_001_2024_Detay.xlsx"_qs));
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), 1);
    // With no rows, the report still writes the header and shows the view once.
    QCOMPARE(m_view.shownIn.size(), 1);
    QCOMPARE(m_adoQuery11->result()->rowCount(), 0);
}

void ReportRunTest::unwritableWorkingDirectory()
{
#ifdef Q_OS_LINUX
    // Not even root can create files in /proc.
    QVERIFY(QDir::setCurrent(u"/proc"_qs));
    m_detailedBox.checked = true;
    use(u"VEZ_001_2024"_qs);
    QString raised;
    try {
        run(ReportKind::Detailed);
    } catch (const Error &e) {
        raised = e.message();
    }
    // The error names the full target path, built from the working directory.
    QVERIFY2(raised.contains(u"/proc/VEZ_001_2024_Detay.xlsx"_qs), qPrintable(raised));
    QVERIFY(!QFile::exists(u"/proc/VEZ_001_2024_Detay.xlsx"_qs));
#else
    QSKIP("needs a folder nobody can write to");
#endif
}

void ReportRunTest::fileNameOfDatabase_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << u"VEZ_001_2024"_qs << u"VEZ_001_2024_Detay.xlsx"_qs;
    QTest::newRow("blank") << u"VEZ ARSIV 2022"_qs << u"VEZ ARSIV 2022_Detay.xlsx"_qs;
    QTest::newRow("slash") << u"VEZ/2024"_qs << u"VEZ_2024_Detay.xlsx"_qs;
    // Backslash, colon, star, question mark, double quote, angle brackets and bar each become _.
    QTest::newRow("reserved") << u"a\\b:c*d?e\"f<g>h|i"_qs << u"a_b_c_d_e_f_g_h_i_Detay.xlsx"_qs;
    // Tab and newline also become _.
    QTest::newRow("control") << u"A\tB\nC"_qs << u"A_B_C_Detay.xlsx"_qs;
    QTest::newRow("turkish") << u"ŞİRKET_ĞÜÇ"_qs << u"ŞİRKET_ĞÜÇ_Detay.xlsx"_qs;
    // ".." is kept, but the suffix makes it a plain file name inside the folder rather than the
    // parent folder.
    QTest::newRow("parent") << u".."_qs << u".._Detay.xlsx"_qs;
}

void ReportRunTest::fileNameOfDatabase()
{
    QFETCH(QString, database);
    QFETCH(QString, fileName);
    const QString path = reports::reportFilePath(u"/work/reports"_qs, database, ReportKind::Detailed);
    // The path is compared in native separators, with backslashes on Windows.
    QCOMPARE(path, QDir::toNativeSeparators(u"/work/reports/"_qs + fileName));
}

void ReportRunTest::databaseWithBlankInName()
{
    m_summaryBox.checked = true;
    m_list.items = {{u"VEZ ARSIV 2022"_qs, true}};
    // The year must match this database's data, 2022, or the summary would hold only the header.
    m_year.value = u"2022"_qs;
    // The typed text runs in the database first, and the report comes after it.
    m_editor.setText(u"SELECT 1"_qs); // the batch runs it before the report
    m_runner->run();
    QCOMPARE(filesIn(m_dir->path()), QStringList{u"VEZ ARSIV 2022_Ozet.xlsx"_qs});
    const WorkbookContents book = readWorkbook(file(u"VEZ ARSIV 2022_Ozet.xlsx"_qs));
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QVERIFY(book.rows.size() > 1);
    // The first data row's YIL confirms that the year filter used 2022.
    QCOMPARE(book.integer(1, YIL), 2022);
}

QTEST_GUILESS_MAIN(ReportRunTest)
#include "tst_reportRun.moc"

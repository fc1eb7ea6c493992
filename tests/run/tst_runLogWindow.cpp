/*
 * Drives the run log window through its filter box, its save button and save(). File dialogs are
 * replaced by AnsweringDialogs, so each save gets a path or a cancel without user input. The
 * chosen path's suffix picks the writer: a CSV suffix writes the file directly, while a name
 * without a suffix gains .xlsx and goes to the writer set through setWorkbookWriter, together with
 * the filter currently shown. The second test shows the window and checks that the result column
 * fits in the grid's viewport.
 */
#include "core/Error.h"
#include "core/FileDialogs.h"
#include "run/ui/RunLogWindow.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;

namespace {

struct AnsweringDialogs : FileDialogs
{
    // An empty answer acts as a cancelled dialog, and both kinds of dialog return the same answer.
    std::optional<QString> answer;
    std::optional<QString> openFileName(const QString &) override { return answer; }
    std::optional<QString> saveFileName(const QString &) override { return answer; }
};

RunLogEntry entry(const QString &database, RunLogEntry::Outcome outcome)
{
    RunLogEntry e;
    e.started = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    e.database = database;
    e.what = QStringLiteral("SELECT 1");
    e.outcome = outcome;
    // Every entry carries this error, so a failed one shows 'Hata: olmadı' in the result column.
    e.error = QStringLiteral("olmadı");
    return e;
}

} // namespace

class RunLogWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void filterBoxAndSaveByTheChosenSuffix();
    void resultShowsWithoutScrolling();
};

void RunLogWindowTest::filterBoxAndSaveByTheChosenSuffix()
{
    RunLog log;
    AnsweringDialogs dialogs;
    RunLogWindow window(log, dialogs);
    QCOMPARE(window.objectName(), QStringLiteral("RunLog"));
    log.append(entry(QStringLiteral("VEZ_001_2024"), RunLogEntry::Outcome::Done));
    log.append(entry(QStringLiteral("VEZ_002_2024"), RunLogEntry::Outcome::Failed));

    auto *grid = window.findChild<QTableView *>(QStringLiteral("RunLogGrid"));
    auto *filter = window.findChild<QComboBox *>(QStringLiteral("filterBox"));
    QVERIFY(grid && filter);
    QCOMPARE(grid->model()->rowCount(), 2);
    // Index 2 of the filter box selects failed rows only.
    filter->setCurrentIndex(2); // Hata
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->index(0, 6).data().toString(), QStringLiteral("Hata: olmadı"));

    QTemporaryDir dir;
    // The upper-case suffix still selects CSV.
    dialogs.answer = dir.filePath(QStringLiteral("günlük.CSV"));
    window.save();
    QFile csv(*dialogs.answer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // Two line ends mean the saved file follows the filter shown: the title line and one row.
    QCOMPARE(csv.readAll().count("\r\n"), 2); // titles and the one failed row

    // A workbook goes to the writer the owner gave, with the filter shown.
    QString writtenTo;
    RunLogFilter writtenFilter = RunLogFilter::All;
    window.setWorkbookWriter([&](const RunLog &, RunLogFilter f, const QString &path) {
        writtenTo = path;
        writtenFilter = f;
    });
    // There is no suffix here, so the window adds .xlsx before handing the path on.
    dialogs.answer = dir.filePath(QStringLiteral("günlük"));
    window.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QCOMPARE(writtenTo, dir.filePath(QStringLiteral("günlük.xlsx")));
    QCOMPARE(writtenFilter, RunLogFilter::Failed);

    // A writer's error reaches the error box through failed().
    QSignalSpy failed(&window, &RunLogWindow::failed);
    window.setWorkbookWriter(
        [](const RunLog &, RunLogFilter, const QString &) { throw Error(QStringLiteral("disk dolu")); });
    window.findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("disk dolu"));

    // Cancelled: nothing written, no error.
    dialogs.answer.reset();
    // With no answer, save() returns without writing or emitting failed.
    window.save();
    QCOMPARE(failed.count(), 1);
}

// At the window's default size the result column is in sight beside what
// ran; the saved files keep the columns' order.
void RunLogWindowTest::resultShowsWithoutScrolling()
{
    RunLog log;
    AnsweringDialogs dialogs;
    RunLogWindow window(log, dialogs);
    log.append(entry(QStringLiteral("VEZ_001_2024"), RunLogEntry::Outcome::Failed));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *grid = window.findChild<QTableView *>(QStringLiteral("RunLogGrid"));
    QVERIFY(grid);
    // The result is the last column of the titles.
    const int result = int(runLogTitles().size()) - 1;
    QCOMPARE(runLogTitles().at(result), QStringLiteral("Sonuç"));
    const QRect cell = grid->visualRect(grid->model()->index(0, result));
    QVERIFY(!cell.isEmpty());
    // On failure the cell's right edge is printed.
    QVERIFY2(cell.right() <= grid->viewport()->width(), qPrintable(QString::number(cell.right())));
    QCOMPARE(runLogCells(log.at(0)).at(result).left(5), QStringLiteral("Hata:"));
}

QTEST_MAIN(RunLogWindowTest)
#include "tst_runLogWindow.moc"

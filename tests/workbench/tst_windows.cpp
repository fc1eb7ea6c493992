// The result window's layout and the batch progress window, offscreen.
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/PlainPorts.h"
#include "run/ui/BatchProgressWindow.h"
#include "run/ui/BatchRunner.h"
#include "run/ui/RunningStatementWindow.h"
#include "run/SharedQuery.h"
#include "workbench/ui/ScriptFileDialogs.h"
#include "results/ui/Unit2.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QProgressBar>
#include <QtTest>

using namespace yorsabat;

class WorkbenchWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void resultWindowLayout();
    void resultWindowFollowsItsSize_data();
    void resultWindowFollowsItsSize();
    void bottomHeadersGrowToFit();
    void progressWindowShowsTheRunAndTakesCancel();
    void cancelClickedDuringTheLastTurn();
    void runningWindowStaysWhileTheCancelIsUnanswered();
    void fileDialogs_data();
    void fileDialogs();
};

// Builds the result window over a query that is never opened and checks the name, title, size and
// position it is given, and that it starts hidden, before looking at its controls.
void WorkbenchWindowsTest::resultWindowLayout()
{
    data::Connection connection;
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    TForm2 form(query);
    QCOMPARE(form.objectName(), QStringLiteral("Form2"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(form.size(), QSize(826, 462));
    QCOMPARE(form.pos(), QPoint(303, 317));
    QVERIFY(!form.isVisible());
    // A stored place on no present screen: shown where it can be reached.
    {
        // Moving to 20000,20000 puts the window far past any screen. After showResult, the test
        // only requires that the window's rectangle overlap the primary screen's available area.
        // On failure it prints x.
        TForm2 lost(query);
        lost.move(20000, 20000);
        lost.showResult();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.intersects(QRect(lost.pos(), lost.size())), qPrintable(QString::number(lost.x())));
    }

    // Button1 is looked up by object name. Its rectangle is the same one
    // resultWindowFollowsItsSize expects after every resize, so the button keeps this geometry
    // whatever the window's size.
    auto *button = form.findChild<QPushButton *>(QStringLiteral("Button1"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Sırala"));
    QCOMPARE(button->geometry(), QRect(736, 24, 75, 25));

    QTableView *top = form.DBGrid1();
    QTableView *bottom = form.cxGrid1DBTableView1();
    QCOMPARE(top->objectName(), QStringLiteral("DBGrid1"));
    // The top grid reports no columns while its query has not been opened.
    QCOMPARE(top->model()->columnCount(), 0);
    QCOMPARE(bottom->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(bottom->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!bottom->verticalHeader()->isHidden()); // the row indicator

    // The bottom grid must have exactly six columns with these widths in this order. The loop
    // compares each one, so adding, removing or reordering a column means changing this list.
    const QList<int> widths{95, 163, 111, 131, 97, 98};
    QCOMPARE(bottom->model()->columnCount(), widths.size());
    for (int c = 0; c < widths.size(); ++c)
        QCOMPARE(bottom->columnWidth(c), widths[c]);
    // The footer is checked only for existence under this object name.
    QVERIFY(form.findChild<QWidget *>(QStringLiteral("cxGrid1DBTableView1Footer")));
}

// Three sizes check the anchored layout at the design size, while growing and while shrinking.
void WorkbenchWindowsTest::resultWindowFollowsItsSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as stored") << QSize(826, 462);
    QTest::newRow("larger") << QSize(1200, 900);
    QTest::newRow("smaller") << QSize(500, 300);
}

void WorkbenchWindowsTest::resultWindowFollowsItsSize()
{
    QFETCH(QSize, size);
    data::Connection connection;
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    TForm2 form(query);
    // The form is shown and exposed before the resize, so the resize reaches it as a real Resize
    // event on a live window.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(size);
    auto *bottomGrid = form.findChild<QWidget *>(QStringLiteral("cxGrid1"));
    // Traced for "larger" 1200x900: the top grid is 0,0,1200,711 and the bottom grid is
    // 0,718,1200,182. The bottom grid keeps its 182 px height and follows the bottom edge, the top
    // grid takes up the rest, and a 7 px gap stays between them. For "smaller" 500x300 the figures
    // are 111 and 118.
    QCOMPARE(form.DBGrid1()->geometry(), QRect(0, 0, size.width(), size.height() - 189));
    QCOMPARE(bottomGrid->geometry(), QRect(0, size.height() - 182, size.width(), 182));
    // The button is expected at the same rectangle for all three sizes.
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("Button1"))->geometry(), QRect(736, 24, 75, 25));
}

void WorkbenchWindowsTest::bottomHeadersGrowToFit()
{
    data::Connection connection;
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    TForm2 form(query);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *bottom = form.cxGrid1DBTableView1();
    // The one-line header height at the designed widths is the baseline for both checks below.
    const int oneLine = bottom->horizontalHeader()->height();
    bottom->setColumnWidth(1, 30); // "MUHHARACIKLAMA" no longer fits on one line
    // QTRY_VERIFY retries while the event loop runs, so the header may grow after the width change
    // rather than within it.
    QTRY_VERIFY(bottom->horizontalHeader()->height() > oneLine);
    bottom->setColumnWidth(1, 163);
    // Putting back the designed width of 163 must bring the header back to exactly one line, so
    // the growth is not one-way.
    QTRY_COMPARE(bottom->horizontalHeader()->height(), oneLine);
}

void WorkbenchWindowsTest::progressWindowShowsTheRunAndTakesCancel()
{
    QWidget mainWindow;
    mainWindow.show();
    run::BatchProgressWindow progress(&mainWindow);
    // begin(3) announces three databases. The test then expects the dialog to be visible,
    // window-modal over the main window, and not yet cancelled.
    progress.begin(3);
    QDialog *dialog = progress.dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(!progress.cancelRequested());

    // The index passed is 1-based. At the second database the count label reads 2 / 3 and the bar
    // reads 1, the number of databases already done.
    progress.databaseStarting(2, 3, QStringLiteral("VEZ_002_2024"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("BatchProgressCount"))->text(),
             QStringLiteral("Veritabanı 2 / 3"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("BatchProgressDatabase"))->text(),
             QStringLiteral("VEZ_002_2024"));
    // The elapsed label is only checked for starting with 00:0, that is, under ten seconds.
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("BatchProgressElapsed"))->text().contains(QLatin1String("00:0")));
    // The bar shows the databases done; the time left comes once one is done.
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("BatchProgressBar"));
    QVERIFY(bar);
    QCOMPARE(bar->maximum(), 3);
    QCOMPARE(bar->value(), 1);
    auto *remaining = dialog->findChild<QLabel *>(QStringLiteral("BatchProgressRemaining"));
    QVERIFY(remaining);
    // The 20 ms wait gives the first finished database a measurable time. When the third database
    // starts, the bar reads 2 and the remaining-time label must carry an estimate.
    QTest::qWait(20);
    progress.databaseStarting(3, 3, QStringLiteral("VEZ_003_2024"));
    QCOMPARE(bar->value(), 2);
    QVERIFY2(remaining->text().startsWith(u"Kalan süre: yaklaşık "), qPrintable(remaining->text()));

    // An unnamed findChild returns the first QPushButton under the dialog; the test expects that
    // to be the cancel button.
    QPushButton *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("İptal"));
    cancel->click();
    QVERIFY(progress.cancelRequested());
    // The statement may take a while to stop: the window stays, saying so.
    auto *cancelling = dialog->findChild<QLabel *>(QStringLiteral("BatchProgressCancelling"));
    QVERIFY(cancelling);
    QVERIFY(dialog->isVisible());
    QVERIFY(cancelling->isVisible());
    QCOMPARE(cancelling->text(), QStringLiteral("İptal ediliyor..."));
    // After the click the button is disabled, so the request cannot be repeated. Escape then
    // leaves the dialog up as well.
    QVERIFY(!cancel->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    // Only end() hides the dialog, whatever was cancelled before.
    progress.end();
    QVERIFY(!dialog->isVisible());

    // A new run starts uncancelled.
    progress.begin(1);
    // The labels and button found during the first run are still used here. begin must reset them:
    // not cancelled, cancelling label hidden, button enabled.
    QVERIFY(!progress.cancelRequested());
    QVERIFY(!cancelling->isVisible());
    QVERIFY(cancel->isEnabled());
    progress.end();
}

namespace {

// Runs nothing; calls `during` with every statement, as the server works.
struct BusyQuery : run::SharedQuery
{
    // Must be set before any statement runs; calling an empty std::function throws.
    std::function<void(const QString &)> during;
    void execSql(const QString &sql) override { during(sql); }
    void open(const QString &) override {}
    // Always reports the same single database, and never any open transaction.
    QString currentDatabase() const override { return QStringLiteral("VEZ_001_2024"); }
    int openTransactions() override { return 0; }
};

} // namespace

void WorkbenchWindowsTest::cancelClickedDuringTheLastTurn()
{
    // The user clicks "İptal" while the only database's statement runs: the
    // wait for the server takes the click, and the run stops when the turn ends.
    QWidget mainWindow;
    mainWindow.show();
    run::BatchProgressWindow progress(&mainWindow);
    plain::CheckList list;
    list.items = {{QStringLiteral("VEZ_001_2024"), true}};
    plain::Toggle detailedBox, summaryBox;
    plain::Editor editor;
    editor.setText(QStringLiteral("UPDATE T SET X = 1"));
    plain::StatusLine status;
    plain::BusyCursor busy;
    BusyQuery query;
    // Statements other than the editor's text pass untouched. For the script itself, a click is
    // queued on the dialog's cancel button and events are processed while execSql is still on the
    // stack.
    query.during = [&](const QString &sql) {
        if (sql != editor.text())
            return;
        QPushButton *cancel = progress.dialog()->findChild<QPushButton *>();
        QVERIFY(cancel);
        // Queued, so the click is delivered by the processEvents call below, inside the running
        // statement, and not before the statement begins.
        QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
        QCoreApplication::processEvents(); // as the wait for the server's answer does
    };
    run::BatchRunner runner(query, {list, detailedBox, summaryBox, editor, status, busy, progress});
    // run() returns only after the whole batch has ended, so every check below sees the final
    // state.
    runner.run();
    QVERIFY(runner.wasCancelled());
    // Clicking cancel during the only turn does not undo that turn; the run stops after it.
    QVERIFY(!list.items[0].second); // the turn itself completed
    QVERIFY(!progress.dialog()->isVisible());
}

void WorkbenchWindowsTest::runningWindowStaysWhileTheCancelIsUnanswered()
{
    // A server that does not answer the cancel: the statement goes on after
    // "İptal", and so does the window, until the statement returns.
    QWidget mainWindow;
    mainWindow.show();
    data::Connection connection;
    // statementStarted receives the database, the statement and a flag. QTRY_VERIFY allows the
    // window to appear after the call returns, and the dialog pointer is read only once it exists.
    run::RunningStatementWindow running(&mainWindow, connection);
    running.statementStarted(QStringLiteral("VEZ_001_2024"), QStringLiteral("WAITFOR DELAY '01:00:00'"), false);
    QTRY_VERIFY(running.dialog() && running.dialog()->isVisible());
    QDialog *dialog = running.dialog();
    auto *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    auto *elapsed = dialog->findChild<QLabel *>(QStringLiteral("RunningStatementElapsed"));
    QVERIFY(elapsed);
    // On a server that ignores the cancel, the click only asks. The statement and the dialog both
    // go on.
    cancel->click();
    QVERIFY(dialog->isVisible());
    auto *cancelling = dialog->findChild<QLabel *>(QStringLiteral("RunningStatementCancelling"));
    QVERIFY(cancelling);
    QVERIFY(cancelling->isVisible());
    QCOMPARE(cancelling->text(), QStringLiteral("İptal ediliyor..."));
    QVERIFY(!cancel->isEnabled());
    // The time goes on; Escape and the frame's close button do not take it away either.
    QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QStringLiteral("Geçen süre: 00:01"), 3000);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // close() returns false because the close is refused while the statement is still running.
    QVERIFY(!dialog->close());
    QVERIFY(dialog->isVisible());

    // statementFinished hides the window; a commandEnded after it leaves the window hidden.
    running.statementFinished();
    QVERIFY(!dialog->isVisible());
    running.commandEnded();
    QVERIFY(!dialog->isVisible());

    // The next statement that waits shows the window afresh, "İptal" usable.
    running.statementStarted(QStringLiteral("VEZ_001_2024"), QStringLiteral("WAITFOR DELAY '01:00:00'"), false);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!cancelling->isVisible());
    QVERIFY(cancel->isEnabled());
    running.statementFinished();
    running.commandEnded();
    QVERIFY(!dialog->isVisible());
}

// Six rows. An empty chosen value means the dialog was cancelled and no name may come back.
void WorkbenchWindowsTest::fileDialogs_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen"); // empty: cancelled

    // A name typed without a suffix gets .SQL appended, while a name that already has a suffix is
    // kept as it is.
    QTest::newRow("save adds SQL") << true << "yeni" << "yeni.SQL";
    QTest::newRow("save keeps a suffix") << true << "eski.txt" << "eski.txt";
    // var.SQL is created beforehand, so this row saves over an existing file. The prompt watcher
    // below would record any overwrite question.
    QTest::newRow("save over an existing file asks nothing") << true << "var.SQL" << "var.SQL";
    // Opening a file that does not exist still returns the typed name.
    QTest::newRow("open a missing file") << false << "yok.SQL" << "yok.SQL";
    QTest::newRow("save cancelled") << true << "" << "";
    QTest::newRow("open cancelled") << false << "" << "";
}

void WorkbenchWindowsTest::fileDialogs()
{
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    // The temporary directory holds var.SQL for the overwrite row. Every path in a row is built
    // inside this directory, which is removed when dir goes out of scope.
    QFile existing(dir.filePath(QStringLiteral("var.SQL")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Recorded so the end of the test can check that neither dialog changes the working directory.
    const QString workingDirectory = QDir::currentPath();

    QWidget mainWindow;
    workbench::ScriptFileDialogs dialogs(&mainWindow);
    bool prompted = false;
    // A zero-delay single shot fires once the modal dialog's own event loop is running, so the
    // dialog can be found as the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        if (typed.isEmpty()) {
            // Rejecting stands for the user pressing Cancel.
            dialog->reject();
            return;
        }
        // A prompt would open its own modal box; close it and note it. The
        // dialog is the timer's context, so the check dies with it instead of
        // firing into a later row's locals.
        QTimer::singleShot(200, dialog, [&, dialog] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    prompted = true;
                    box->done(QMessageBox::No);
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                }
            }
        });
        // The file is selected and accepted directly, which ends the dialog's exec. If a message
        // box appears instead, the 200 ms watcher answers No and rejects the dialog.
        dialog->selectFile(dir.filePath(typed));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // Save is given a proposed name in the temporary directory, while open starts from an empty
    // name.
    const std::optional<QString> name =
        save ? dialogs.saveFileName(dir.filePath(QStringLiteral("proposed.SQL"))) : dialogs.openFileName(QString());
    // No row may raise a message box, including the save over var.SQL.
    QVERIFY(!prompted);
    if (chosen.isEmpty())
        QVERIFY(!name);
    else
        QCOMPARE(name.value_or(QString()), dir.filePath(chosen));
    QCOMPARE(QDir::currentPath(), workingDirectory);
}

QTEST_MAIN(WorkbenchWindowsTest)
#include "tst_windows.moc"

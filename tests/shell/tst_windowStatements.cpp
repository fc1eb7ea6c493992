// The main window while its statements wait for the stand-in server: the
// running-statement window and its Cancel, the batch's Cancel, the window
// that takes no second command meanwhile, and a close during a statement.
#include "data/Connection.h"
#include "shell/Unit1.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/StandinServer.h"
#include "run/RunLog.h"
#include "results/ui/Unit2.h"
#include "workbench/ui/WorkbenchCommands.h"

#include <QAction>
#include <QApplication>
#include <QTableView>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The exact text the error reporter records when a user's Cancel ends a statement or a batch; the
// tests compare whole message lists against it.
const QString kCancelled = QStringLiteral("İşlem iptal edildi.");

using yorsabat::testing::RecordingReporter;

using yorsabat::testing::control;

// Runs `step` every 20 ms while the test waits in a command, until it returns true.
class Poll
{
public:
    // The timer starts at once, but its timeouts are delivered only while an event loop runs, so
    // `step` runs while a command such as Button3Click waits for the server. Keep the Poll alive
    // until that command returns.
    explicit Poll(std::function<bool()> step) : m_step(std::move(step))
    {
        // The connection has no context object, so it lasts as long as m_timer does. m_timer is a
        // member, so the connection and the captured `this` end together with the Poll.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_step())
                m_timer.stop();
        });
        m_timer.start(20);
    }

private:
    // Declared before m_timer, so the step is constructed before the timer can call it and is
    // destroyed after the timer.
    std::function<bool()> m_step;
    QTimer m_timer;
};

} // namespace

class WindowStatements : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void runningWindowShowsTheStatementAndCancelsIt();
    void batchCancelledInTheThirdOfFive();
    void closingDuringAStatementCancelsItAndCloses();
    void combinedResultsFromTheMenu();
    void gridWriteInTheUsersTransactionIsLoggedAndWaitsForCommit();

private:
    QTemporaryDir m_workDir;
    QString m_previousDir;
    std::unique_ptr<yorsabat::testing::StandinServer> m_server;
    std::unique_ptr<TRuZovi1> m_window;
    RecordingReporter m_errors;
};

// The working directory changes before the server starts and before any window is built, so files
// the window writes land in the temporary directory.
void WindowStatements::initTestCase()
{
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    yorsabat::testing::StandinServer::Options options;
    options.seedDemo = true;
    m_server = std::make_unique<yorsabat::testing::StandinServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

// Button5Click connects through the address typed into Edit1 and fills the database list. The
// tests below depend on the demo seed's five databases being there, in that order.
void WindowStatements::init()
{
    m_errors.messages.clear();
    m_window = std::make_unique<TRuZovi1>();
    m_window->setErrorReporter(&m_errors);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    control<QLineEdit>(*m_window, "Edit1")->setText(QStringLiteral("127.0.0.1,%1").arg(m_server->port()));
    m_window->Button5Click();
    QCOMPARE(m_errors.messages, QStringList());
    QCOMPARE(m_window->databaseList().count(), 5);
}

void WindowStatements::cleanup()
{
    // The window is destroyed here, not left for the next init to replace, so its connection and
    // any worker thread end before the next test connects.
    m_window.reset();
    QDir::setCurrent(m_workDir.path());
}

void WindowStatements::runningWindowShowsTheStatementAndCancelsIt()
{
    TRuZovi1 &w = *m_window;
    auto *pattern = control<QLineEdit>(w, "Edit8");
    const QString patternBefore = pattern->text();
    // The leading newline and spaces test that the dialog shows the first non-blank line, trimmed:
    // "WAITFOR DELAY '00:00:05'" alone, without the SELECT.
    w.editor().setText(QStringLiteral("\n  WAITFOR DELAY '00:00:05'\nSELECT 1"));

    QDialog *shown = nullptr;
    qint64 shownAfter = -1;
    QString database, text;
    QElapsedTimer clock;
    // This runs during Button3Click's wait. It reads the dialog's labels, types into Edit8 (which
    // must stay unchanged while the dialog is modal), then presses İptal.
    Poll poll([&] {
        auto *dialog = w.findChild<QDialog *>(QStringLiteral("RunningStatement"));
        if (!dialog || !dialog->isVisible())
            return false;
        shown = dialog;
        shownAfter = clock.elapsed();
        database = control<QLabel>(*dialog, "RunningStatementDatabase")->text();
        text = control<QLabel>(*dialog, "RunningStatementText")->text();
        // The main window takes no input while the command runs.
        QTest::keyClicks(pattern, QStringLiteral("XYZ"));
        auto *cancel = dialog->findChild<QPushButton *>();
        if (cancel && cancel->text() == QStringLiteral("İptal"))
            cancel->click();
        return true;
    });
    clock.start();
    w.Button3Click();
    const qint64 elapsed = clock.elapsed();

    QVERIFY(shown);
    // The dialog appears only after a delay of about half a second, so statements quicker than
    // that never show it. The upper bound catches a dialog that waits too long.
    QVERIFY2(shownAfter >= 450 && shownAfter < 1500, qPrintable(QString::number(shownAfter)));
    QCOMPARE(shown->windowModality(), Qt::WindowModal);
    QCOMPARE(database, QStringLiteral("Veritabanı: %1").arg(w.ADOConnection1().defaultDatabase()));
    QCOMPARE(text, QStringLiteral("WAITFOR DELAY '00:00:05'"));
    QCOMPARE(pattern->text(), patternBefore);
    QCOMPARE(m_errors.messages, QStringList{kCancelled});
    // After the click, the 5-second statement must end within a second, not run to completion.
    QVERIFY2(elapsed < shownAfter + 1000, qPrintable(QString::number(elapsed)));
    QTRY_VERIFY(!shown->isVisible());

    // The connection goes on; a quick statement shows no window.
    m_errors.messages.clear();
    w.editor().setText(QStringLiteral("SELECT 1"));
    w.Button3Click();
    QCOMPARE(m_errors.messages, QStringList());
    // SELECT 1 finishes before the dialog's delay runs out, so the window from the first part
    // stays hidden.
    QVERIFY(!shown->isVisible());
    // After the command, the main window takes input again.
    QTest::keyClicks(pattern, QStringLiteral("9"));
    QCOMPARE(pattern->text(), patternBefore + QStringLiteral("9"));
}

void WindowStatements::batchCancelledInTheThirdOfFive()
{
    TRuZovi1 &w = *m_window;
    yorsabat::CheckList &list = w.databaseList();
    // Each database waits 300 ms, long enough for the poll to catch the third one running, yet
    // below the running-statement window's delay.
    w.editor().setText(QStringLiteral("WAITFOR DELAY '00:00:00.300'"));
    const QString third = list.itemText(2);

    bool runningWindowSeen = false;
    bool cancelled = false;
    Poll poll([&] {
        auto *running = w.findChild<QDialog *>(QStringLiteral("RunningStatement"));
        runningWindowSeen = runningWindowSeen || (running && running->isVisible());
        auto *progress = w.findChild<QDialog *>(QStringLiteral("BatchProgress"));
        // The third database's own statement is running (its USE, sent
        // alone or after the second's count, is done).
        const bool inThird = w.ADOConnection1().isBusy()
                             && w.ADOConnection1().lastBatch().sql.endsWith(QStringLiteral("USE [%1]").arg(third));
        // The cancel fires only when the progress dialog is up and the connection is busy in the
        // third database, so exactly two databases have finished.
        if (!progress || !progress->isVisible() || !inThird)
            return false;
        progress->findChild<QPushButton *>()->click();
        cancelled = true;
        return true;
    });
    w.BitBtn1Click();

    QVERIFY(cancelled);
    QCOMPARE(m_errors.messages, QStringList{kCancelled});
    // Finished databases lose their check mark. The cancelled third one and the two after it keep
    // theirs, and the connection stays in the third.
    QVERIFY(!list.isChecked(0));
    QVERIFY(!list.isChecked(1));
    QVERIFY(list.isChecked(2));
    QVERIFY(list.isChecked(3));
    QVERIFY(list.isChecked(4));
    QCOMPARE(w.ADOConnection1().defaultDatabase(), third);
    QVERIFY(!runningWindowSeen);

    // Pressing "Başlat" again starts over at the third.
    m_errors.messages.clear();
    w.editor().setText(QStringLiteral("SELECT 1"));
    // Only databases 2 to 4 are still checked, so the batch resumes at the third. Success clears
    // every mark.
    w.BitBtn1Click();
    QCOMPARE(m_errors.messages, QStringList());
    for (int i = 0; i < list.count(); ++i)
        QVERIFY(!list.isChecked(i));
}

void WindowStatements::closingDuringAStatementCancelsItAndCloses()
{
    TRuZovi1 &w = *m_window;
    QSignalSpy closed(&w, &TRuZovi1::closed);
    w.editor().setText(QStringLiteral("WAITFOR DELAY '00:00:10'"));
    // The close arrives 300 ms into a 10-second wait, while Button3Click is still blocked in its
    // event loop.
    QTimer::singleShot(300, &w, [&] { w.close(); });
    QElapsedTimer clock;
    clock.start();
    w.Button3Click();
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!w.ADOConnection1().isBusy());
    // No error box for a cancel the close asked for; the window then closes.
    QCOMPARE(m_errors.messages, QStringList());
    // The closed signal is emitted after the cancelled command returns, so this waits for it
    // rather than checking it at once.
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!w.isVisible());
    m_window.reset(); // and goes cleanly, worker thread and all
}

void WindowStatements::combinedResultsFromTheMenu()
{
    // "Çalıştır" > "Seçili veritabanlarında aç" over three of the five checked
    // databases: one grid, the database first, the check marks untouched.
    TRuZovi1 &w = *m_window;
    // Unchecking rows 1 and 3 leaves rows 0, 2 and 4. The demo seed gives them the counts 49, 36
    // and 45 that are expected below.
    w.databaseList().setChecked(1, false);
    w.databaseList().setChecked(3, false);
    w.editor().setText(QStringLiteral("SELECT COUNT(*) AS N FROM DEMKART"));
    QAction *item = nullptr;
    for (QAction *action : w.findChildren<QAction *>())
        if (action->text() == QStringLiteral("Seçili veritabanlarında aç"))
            item = action;
    QVERIFY(item);
    item->trigger();
    QCOMPARE(m_errors.messages, QStringList());

    QWidget *window = w.findChild<QWidget *>(QStringLiteral("MultiResult"));
    QVERIFY(window && window->isVisible());
    QAbstractItemModel *grid = window->findChild<QTableView *>()->model();
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("VERITABANI"));
    const QStringList expected{"VEZ_001_2024:49", "VEZ_003_2024:36", "VEZ_005_2024:45"};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(grid->index(row, 0).data().toString() + u':' + grid->index(row, 1).data().toString(), expected[row]);
    QVERIFY(w.databaseList().isChecked(0) && !w.databaseList().isChecked(1) && w.databaseList().isChecked(4));
}

void WindowStatements::gridWriteInTheUsersTransactionIsLoggedAndWaitsForCommit()
{
    // As main() wires them: the result window over ADOQuery1, editing through the workbench.
    TRuZovi1 &w = *m_window;
    TForm2 form(w.ADOQuery1());
    w.workbench().setResultWindow(&form);
    form.setEditor(&w.workbench().editor, &m_errors);
    // USE and BEGIN TRAN in one run leave an open transaction on the window's connection, so the
    // later post runs inside it.
    w.editor().setText(QStringLiteral("USE VEZ_002_2024\nBEGIN TRAN"));
    w.Button3Click();
    w.editor().setText(QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL = 25 ORDER BY SABITKONU"));
    w.Button4Click();
    QCOMPARE(m_errors.messages, QStringList());
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2 - VEZ_002_2024"));

    yorsabat::results::ResultEditor &editor = w.workbench().editor;
    const yorsabat::run::RunLog &log = w.workbench().runLog();
    const qsizetype logged = log.size();
    editor.setValue(0, 2, QStringLiteral("açık işlemde"));
    // Because the transaction is still open, the write is not yet final. The status line asks for
    // a commit, and the run log gains one entry: the parameterised UPDATE with its single affected
    // row.
    editor.post();
    QCOMPARE(w.statusLine().text(), yorsabat::results::ResultEditor::waitsForCommitMessage());
    QCOMPARE(log.size(), logged + 1);
    const yorsabat::run::RunLogEntry &entry = log.at(log.size() - 1);
    QCOMPARE(entry.database, QStringLiteral("VEZ_002_2024"));
    QVERIFY2(entry.what.startsWith(QLatin1String("UPDATE [SABITLER] SET [SABITDEGER] = ?")), qPrintable(entry.what));
    QCOMPARE(entry.rowsAffected, 1);
    // The rollback undoes the edit on the shared server, so later tests see the seeded value.
    w.editor().setText(QStringLiteral("ROLLBACK"));
    w.Button3Click();
    QCOMPARE(m_errors.messages, QStringList());
    // The form is a local variable and is destroyed when this function returns, while the window
    // lives on until cleanup. This clear leaves the workbench with no pointer to it.
    w.workbench().setResultWindow(nullptr);
}

QTEST_MAIN(WindowStatements)
#include "tst_windowStatements.moc"

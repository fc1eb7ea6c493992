// The editor as the main window wires it: the failing statement's line
// selected after ExecSQL and "Başlat" and from the run log, the line numbers
// of the "Çalıştır" menu kept in the settings file, and Memo1 as it was.
#include "data/OdbcBatch.h"
#include "shell/Unit1.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/StandinServer.h"
#include "widgets/CodeEditor.h"
#include "run/RunLog.h"
#include "run/ui/RunLogWindow.h"
#include "run/ui/MultiResultWindow.h"
#include "workbench/ui/WorkbenchCommands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using yorsabat::testing::control;
using yorsabat::testing::RecordingReporter;

namespace {

// Three batches; the second fails on its fourth line, line 7 of the script.
const QString kScript = QStringLiteral("SELECT 1 AS a\n"
                                       "SELECT 2 AS b\n"
                                       "GO\n"
                                       "SELECT 3 AS c\n"
                                       "\n"
                                       "-- eksik tablo\n"
                                       "SELECT * FROM YOK_BOYLE\n"
                                       "GO\n"
                                       "SELECT 4 AS d");

} // namespace

class EditorWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void batchFailureSelectsTheScriptLine();
    void execSqlFailureSelectsTheLine();
    void runLogRowSelectsItsLine();
    void lineNumbersFromTheMenuAreKept();
    void startAndCombinedOpenSayWhatIsMissing();
    void cancelIsInformation();

private:
    void connectToServer();
    // Returns Memo1's selected text, which is how the tests see which script line an error
    // selected. It is empty when nothing is selected.
    QString selectedText() { return control<QPlainTextEdit>(*m_window, "Memo1")->textCursor().selectedText(); }

    // Made the current directory in initTestCase, so the window's Yorsabat.INI is written here and
    // read back by lineNumbersFromTheMenuAreKept.
    QTemporaryDir m_workDir;
    std::unique_ptr<yorsabat::testing::StandinServer> m_server;
    std::unique_ptr<TRuZovi1> m_window;
    // Handed to each window so that errors, questions and information are recorded instead of
    // shown in boxes. It is cleared in init because the same object lives across all tests.
    RecordingReporter m_errors;
};

void EditorWiring::initTestCase()
{
    // This must come before any window is built, since the window's settings file is read and
    // written relative to the current directory.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    yorsabat::testing::StandinServer::Options options;
    options.seedDemo = true;
    m_server = std::make_unique<yorsabat::testing::StandinServer>(options);
    // start() reports failure through errorText, and that text becomes the failure message.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void EditorWiring::init()
{
    m_errors.messages.clear();
    // A new window per test, so editor text, options and connection from one test do not reach the
    // next.
    m_window = std::make_unique<TRuZovi1>();
    m_window->setErrorReporter(&m_errors);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void EditorWiring::cleanup() { m_window.reset(); }

void EditorWiring::connectToServer()
{
    control<QLineEdit>(*m_window, "Edit1")->setText(QStringLiteral("127.0.0.1,%1").arg(m_server->port()));
    m_window->Button5Click();
    QCOMPARE(m_errors.messages, QStringList());
}

void EditorWiring::batchFailureSelectsTheScriptLine()
{
    connectToServer();
    m_window->editor().setText(kScript);
    m_window->BitBtn1Click();
    QCOMPARE(m_errors.messages.size(), 1);
    QVERIFY2(m_errors.messages.first().endsWith(QStringLiteral("YOK_BOYLE'. (satır 7)")),
             qPrintable(m_errors.messages.first()));
    QCOMPARE(selectedText(), QStringLiteral("SELECT * FROM YOK_BOYLE"));
}

// ExecSQL sends the whole text: the server refuses the first GO, on line 3.
void EditorWiring::execSqlFailureSelectsTheLine()
{
    connectToServer();
    m_window->editor().setText(kScript);
    m_window->Button3Click();
    QCOMPARE(m_errors.messages, QStringList{QStringLiteral("Incorrect syntax near 'GO'. (satır 3)")});
    QCOMPARE(selectedText(), QStringLiteral("GO"));
}

void EditorWiring::runLogRowSelectsItsLine()
{
    connectToServer();
    yorsabat::run::RunOptions options;
    // With continueOnError the failing batch does not stop the run. The message then carries no
    // "satır" line reference, so the run log row is the only way back to the line.
    options.continueOnError = true;
    m_window->workbench().batch.setOptions(options);
    m_window->editor().setText(kScript);
    m_window->BitBtn1Click();
    QCOMPARE(m_errors.messages.size(), 1);
    QVERIFY2(!m_errors.messages.first().contains(QStringLiteral("satır")), qPrintable(m_errors.messages.first()));

    yorsabat::run::RunLogWindow &logWindow = m_window->workbench().runLogWindow();
    auto *grid = logWindow.findChild<QTableView *>(QStringLiteral("RunLogGrid"));
    QVERIFY(grid);
    int failedRow = -1;
    // Scans cells for the first row that has a cell beginning with "Hata: ". The failedRow < 0
    // test stops the outer loop once a row is found.
    for (int row = 0; row < grid->model()->rowCount() && failedRow < 0; ++row)
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            if (grid->model()->index(row, column).data().toString().startsWith(QStringLiteral("Hata: ")))
                failedRow = row;
    QVERIFY(failedRow >= 0);
    auto *memo = control<QPlainTextEdit>(*m_window, "Memo1");
    // Moving the cursor to the start clears any selection, so whatever is selected after the
    // double-click comes from the log row alone.
    memo->moveCursor(QTextCursor::Start);
    emit grid->doubleClicked(grid->model()->index(failedRow, 0));
    QCOMPARE(selectedText(), QStringLiteral("SELECT * FROM YOK_BOYLE"));

    // Another text in the editor: its line 7 is not that statement's.
    m_window->editor().setText(kScript + QStringLiteral("\n-- değişti"));
    memo->moveCursor(QTextCursor::Start);
    emit grid->doubleClicked(grid->model()->index(failedRow, 0));
    QCOMPARE(selectedText(), QString());
}

void EditorWiring::lineNumbersFromTheMenuAreKept()
{
    auto *memo = m_window->findChild<yorsabat::widgets::CodeEditor *>(QStringLiteral("Memo1"));
    QVERIFY(memo);
    // The editor's defaults: wrapping at the widget width, no vertical scroll bar, Tab moving
    // focus, and line numbers hidden.
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(memo->tabChangesFocus());
    QVERIFY(!memo->lineNumbersVisible());
    // The text area as it is without a gutter. It is compared once the numbers are shown and again
    // after they are switched off.
    const QRect textArea = memo->viewport()->geometry();

    auto *action = m_window->findChild<QAction *>(QStringLiteral("SatirNumaralari1"));
    QVERIFY(action);
    QVERIFY(action->isCheckable() && !action->isChecked());
    action->trigger();
    QVERIFY(memo->lineNumbersVisible());
    // Showing the numbers shifts the text area right by exactly the gutter's width.
    QCOMPARE(memo->viewport()->geometry().left(), textArea.left() + memo->gutterWidth());
    QFile settings(QDir(m_workDir.path()).filePath(QStringLiteral("Yorsabat.INI")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QString stored = QString::fromLatin1(settings.readAll());
    settings.close(); // Windows replaces no file that is still open
    // The state is stored as SatirNumaralari=1 in the [Calistir] section of Yorsabat.INI in the
    // working directory.
    QVERIFY2(stored.contains(QStringLiteral("[Calistir]")) && stored.contains(QStringLiteral("SatirNumaralari=1")),
             qPrintable(stored));

    // The next start shows them; switched off, the text area is as before.
    m_window = std::make_unique<TRuZovi1>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    memo = m_window->findChild<yorsabat::widgets::CodeEditor *>(QStringLiteral("Memo1"));
    QVERIFY(memo->lineNumbersVisible());
    m_window->findChild<QAction *>(QStringLiteral("SatirNumaralari1"))->trigger();
    QVERIFY(!memo->lineNumbersVisible());
    QCOMPARE(memo->viewport()->geometry(), textArea);
}

void EditorWiring::startAndCombinedOpenSayWhatIsMissing()
{
    // Not connected, a database checked: said before anything is asked or sent.
    m_window->databaseList().addChecked(QStringLiteral("VEZ_001_2024"));
    yorsabat::run::RunOptions options;
    options.confirmBeforeStart = true;
    m_window->workbench().batch.setOptions(options);
    m_window->BitBtn1Click();
    QCOMPARE(m_errors.messages, QStringList{QStringLiteral("Sunucuya bağlı değil.")});
    QVERIFY(m_errors.questions.isEmpty());
    // The failed start leaves the database's check as it was.
    QVERIFY(m_window->databaseList().isChecked(0));

    m_errors.messages.clear();
    // With nothing checked, MultiResultClick reports that no database is checked and never shows
    // the combined results window.
    m_window->databaseList().setChecked(0, false);
    m_window->MultiResultClick();
    QCOMPARE(m_errors.messages.size(), 1);
    QVERIFY2(m_errors.messages.first().startsWith(QStringLiteral("Hiçbir veritabanı işaretli değil")),
             qPrintable(m_errors.messages.first()));
    QVERIFY(!m_window->workbench().multiResultWindow().isVisible());
}

void EditorWiring::cancelIsInformation()
{
    RecordingReporter reporter;
    // runGuarded returns false whenever the callable throws. A cancellation error's text is
    // recorded both as a message and as information, while an ordinary Error is recorded only as a
    // message.
    QVERIFY(!yorsabat::runGuarded(reporter, [] { throw yorsabat::data::cancelledError(); }));
    QVERIFY(!yorsabat::runGuarded(reporter, [] { throw yorsabat::Error(QStringLiteral("Hata")); }));
    QCOMPARE(reporter.messages, (QStringList{QStringLiteral("İşlem iptal edildi."), QStringLiteral("Hata")}));
    QCOMPARE(reporter.informations, QStringList{QStringLiteral("İşlem iptal edildi.")});
}

QTEST_MAIN(EditorWiring)
#include "tst_editorWiring.moc"

/*
 * Shows a window-modal "Çalışıyor" dialog over the main window once a command's statements have
 * run longer than kShowAfterMs. The dialog shows the database, the statement's first line and the
 * elapsed time, refreshed every 250 ms, and its cancel goes to the connection. Callers report
 * statementStarted and statementFinished for each statement and commandEnded at the end. The
 * zero-interval hide timer fires only when the event loop runs, so statements sent back to back
 * keep the window up. m_clock spans the whole command, and the dialog is built on its first show.
 */
#include "run/ui/RunningStatementWindow.h"

#include "widgets/CancellingDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace yorsabat::run {

QString elapsedText(qint64 seconds)
{
    // For example, 125 seconds gives "02:05"; minutes are not capped, so 3600 gives "60:00".
    return QStringLiteral("Geçen süre: %1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString firstLineOf(const QString &text)
{
    // Returns the first non-blank line, trimmed; blank or empty text gives an empty string, and
    // refresh then hides the label.
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString();
}

RunningStatementWindow::RunningStatementWindow(QWidget *mainWindow, data::Connection &connection)
    : m_mainWindow(mainWindow), m_connection(connection)
{
    // Timers without a parent widget: the dialog is made on first use.
    m_showTimer = new QTimer();
    m_showTimer->setSingleShot(true);
    m_showTimer->setInterval(kShowAfterMs);
    QObject::connect(m_showTimer, &QTimer::timeout, [this] { showNow(); });
    // A command sends its statements one after another without returning to
    // the event loop; the window goes only once the loop runs with none left.
    m_hideTimer = new QTimer();
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(0);
    QObject::connect(m_hideTimer, &QTimer::timeout, [this] { hideIfIdle(); });
    m_ticker = new QTimer();
    m_ticker->setInterval(250);
    QObject::connect(m_ticker, &QTimer::timeout, [this] { refresh(); });
}

RunningStatementWindow::~RunningStatementWindow()
{
    // The timers have no parent, so they are deleted here.
    delete m_showTimer;
    delete m_hideTimer;
    delete m_ticker;
    delete m_dialog;
}

QDialog *RunningStatementWindow::dialog() const { return m_dialog; }

void RunningStatementWindow::build()
{
    // "İptal", Escape and the frame's close button all cancel the statement;
    // the window stays until the statement has returned.
    m_dialog = new CancellingDialog(m_mainWindow, [this] { cancel(); });
    m_dialog->setObjectName(QStringLiteral("RunningStatement"));
    m_dialog->setWindowTitle(QStringLiteral("Çalışıyor"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(m_dialog);
    m_database = new QLabel(m_dialog);
    m_database->setObjectName(QStringLiteral("RunningStatementDatabase"));
    m_database->setTextFormat(Qt::PlainText);
    m_text = new QLabel(m_dialog);
    m_text->setObjectName(QStringLiteral("RunningStatementText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setMaximumWidth(600);
    m_elapsed = new QLabel(m_dialog);
    m_elapsed->setObjectName(QStringLiteral("RunningStatementElapsed"));
    m_cancelling = new QLabel(QStringLiteral("İptal ediliyor..."), m_dialog);
    m_cancelling->setObjectName(QStringLiteral("RunningStatementCancelling"));
    m_cancelling->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_dialog);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_cancelButton->setText(QStringLiteral("İptal"));
    layout->addWidget(m_database);
    layout->addWidget(m_text);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_cancelling);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
}

void RunningStatementWindow::cancel()
{
    m_connection.cancel();
    if (!m_running) { // between two statements: nothing to wait for
        m_dialog->hide();
        return;
    }
    // The flag lets statementFinished hide the window once the cancelled statement returns.
    m_cancelRequested = true;
    showCancelling(true);
}

void RunningStatementWindow::showCancelling(bool cancelling)
{
    if (!m_dialog)
        return;
    m_cancelling->setVisible(cancelling);
    // The button stays disabled while cancelling, so clicking again sends no second cancel.
    m_cancelButton->setEnabled(!cancelling);
}

void RunningStatementWindow::statementStarted(const QString &database, const QString &text, bool login)
{
    m_running = true;
    // Stopping the hide timer keeps the previous statement's window up.
    m_hideTimer->stop();
    m_cancelRequested = false;
    showCancelling(false);
    if (login) {
        // A login has no statement text, so the label shows `text` in place of a database and the
        // statement line stays empty.
        m_databaseText = QStringLiteral("Sunucuya bağlanılıyor: %1").arg(text);
        m_statementText.clear();
    } else {
        m_databaseText = QStringLiteral("Veritabanı: %1").arg(database);
        m_statementText = firstLineOf(text);
    }
    // Already on screen: only the labels change.
    if (m_dialog && m_dialog->isVisible()) {
        refresh();
        return;
    }
    // The clock starts at the command's first statement, and later statements reuse it.
    if (!m_clock.isValid())
        m_clock.start();
    if (!m_suppressed && !m_showTimer->isActive())
        m_showTimer->start(std::max<qint64>(0, kShowAfterMs - m_clock.elapsed()));
}

void RunningStatementWindow::statementFinished()
{
    m_running = false;
    // The cancelled statement has returned: the window goes as a cancel's always did.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        showCancelling(false);
        if (m_dialog)
            m_dialog->hide();
    }
    // If the next statement starts before the loop runs, it stops this timer and the window stays.
    m_hideTimer->start();
}

void RunningStatementWindow::commandEnded()
{
    // The command is over, so the window goes now instead of waiting for the loop.
    m_running = false;
    m_hideTimer->stop();
    hideIfIdle();
}

void RunningStatementWindow::setSuppressed(bool suppressed)
{
    m_suppressed = suppressed;
    // Lifting the suppression shows nothing; the next statementStarted starts the timer again.
    if (suppressed) {
        m_showTimer->stop();
        if (m_dialog)
            m_dialog->hide();
        m_ticker->stop();
    }
}

void RunningStatementWindow::showNow()
{
    // The show timer may fire after the statement has finished or after suppression began.
    if (!m_running || m_suppressed)
        return;
    if (!m_dialog)
        build();
    refresh();
    m_ticker->start();
    m_dialog->show();
}

void RunningStatementWindow::hideIfIdle()
{
    if (m_running)
        return;
    m_showTimer->stop();
    m_ticker->stop();
    // The clock is invalidated, so the next command counts from its own first statement.
    m_clock.invalidate();
    if (m_dialog && m_dialog->isVisible())
        m_dialog->hide();
}

void RunningStatementWindow::refresh()
{
    if (!m_dialog)
        return;
    m_database->setText(m_databaseText);
    m_text->setText(m_statementText);
    m_text->setVisible(!m_statementText.isEmpty());
    // Whole seconds since the command began, or 0 when no clock is running.
    m_elapsed->setText(elapsedText(m_clock.isValid() ? m_clock.elapsed() / 1000 : 0));
}

} // namespace yorsabat::run

#pragma once

#include "data/Connection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace yorsabat::run {

// "Geçen süre: mm:ss" for a number of seconds; the running and progress windows share it.
QString elapsedText(qint64 seconds);

// The first line of a statement text that holds more than blanks.
QString firstLineOf(const QString &text);

// The window RunningStatement: once the server has kept a command waiting
// for half a second, a window-modal window over the main window shows the
// database, the first line of what runs, the elapsed time and "İptal", which
// cancels the statement: the window then says "İptal ediliyor..." and stays,
// the time going on, until the statement returns (a server may be slow to
// answer the cancel, or never). It stays up while the command sends statement
// after statement and goes when the command has ended. The batch run shows
// its own progress window instead and suppresses this one meanwhile.
class RunningStatementWindow : public data::StatementMonitor
{
public:
    static constexpr int kShowAfterMs = 500;

    RunningStatementWindow(QWidget *mainWindow, data::Connection &connection);
    ~RunningStatementWindow() override;

    void statementStarted(const QString &database, const QString &text, bool login) override;
    void statementFinished() override;

    // The command has ended: the window goes, and the next command's time starts afresh.
    void commandEnded();

    // While suppressed (a batch's progress window is up), nothing is shown.
    void setSuppressed(bool suppressed);

    // The dialog once it was first shown; null before.
    QDialog *dialog() const;

private:
    void build();
    void cancel();
    void showCancelling(bool cancelling);
    void showNow();
    void hideIfIdle();
    void refresh();

    QWidget *m_mainWindow;
    data::Connection &m_connection;
    QPointer<QDialog> m_dialog;
    QLabel *m_database = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_cancelling = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QTimer *m_showTimer = nullptr;
    QTimer *m_hideTimer = nullptr;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_clock; // since the command began waiting
    QString m_databaseText, m_statementText;
    bool m_running = false;
    bool m_suppressed = false;
    bool m_cancelRequested = false; // since "İptal", until the statement returns
};

} // namespace yorsabat::run

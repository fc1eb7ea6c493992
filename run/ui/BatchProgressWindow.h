#pragma once

#include "run/BatchProgress.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace yorsabat::run {

class RunningStatementWindow;

// The batch run's progress as a window-modal dialog over the main window:
// "Veritabanı i / n" beside a progress bar, the database's name, the elapsed
// time, the time left (estimated from the databases done) and "İptal".
// Statements wait on the connection's worker with the event loop running;
// between databases the window lets the loop run at most about 30 times a
// second, so a run of fast statements is not slowed down by painting.
// "İptal" stops the run before the next database and cancels the statement
// that runs, which then ends the run as a failed statement would; until the
// run has ended the window stays, saying "İptal ediliyor...".
class BatchProgressWindow : public BatchProgress
{
public:
    explicit BatchProgressWindow(QWidget *mainWindow);
    ~BatchProgressWindow() override;

    // What "İptal" does besides stopping the run: cancels the running statement.
    void setStatementCancel(std::function<void()> cancel) { m_cancelStatement = std::move(cancel); }
    // The running-statement window, kept out of sight while this one is up.
    void setRunningWindow(RunningStatementWindow *window) { m_running = window; }

    void begin(int total) override;
    bool cancelRequested() override;
    void databaseStarting(int number, int total, const QString &name) override;
    void end() override;

    QDialog *dialog() const;
    // Stops the run before its next database (no statement is cancelled here).
    void requestCancel() { m_cancelled = true; }

private:
    void build();
    void cancel();
    void showElapsed();
    // Lets the event loop run when it has not for a frame's time.
    void paintNowAndThen();

    QWidget *m_mainWindow;
    QPointer<QDialog> m_dialog;
    QLabel *m_count = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_remaining = nullptr;
    QLabel *m_cancelling = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressBar *m_bar = nullptr;
    int m_done = 0;
    int m_total = 0;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastPaint;
    bool m_cancelled = false;
    std::function<void()> m_cancelStatement;
    RunningStatementWindow *m_running = nullptr;
};

} // namespace yorsabat::run

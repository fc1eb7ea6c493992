/*
 * Shows a batch run's progress in a dialog that the first begin() builds and later runs reuse.
 * begin() resets the labels and the cancel state, starts the elapsed clock and a one-second
 * ticker, and hides the running-statement window. databaseStarting() and cancelRequested() let the
 * event loop run at most once per frame, which is what keeps the labels painted and the Cancel
 * button alive between statements. end() stops the ticker, hides the dialog and shows the
 * running-statement window again. A cancel sets the flag that cancelRequested() returns, disables
 * the button, shows "İptal ediliyor..." and calls the statement cancel if one is set.
 */
#include "run/ui/BatchProgressWindow.h"

#include "widgets/CancellingDialog.h"

#include "run/BatchEstimate.h"
#include "run/ui/PacedUpdates.h"
#include "run/ui/RunningStatementWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace yorsabat::run {

namespace {
constexpr qint64 kFrameMs = PacedUpdates::kFrameMs; // the paced changes' own frames
}

BatchProgressWindow::BatchProgressWindow(QWidget *mainWindow) : m_mainWindow(mainWindow) {}

// m_dialog is a QPointer, so if the main window has already destroyed its child dialog, this
// deletes null and does nothing.
BatchProgressWindow::~BatchProgressWindow() { delete m_dialog; }

QDialog *BatchProgressWindow::dialog() const { return m_dialog; }

void BatchProgressWindow::build()
{
    // Cancel, Escape and the frame's close button all stop the run before
    // the next database and cancel the running statement; the window stays
    // until the run has ended.
    m_dialog = new CancellingDialog(m_mainWindow, [this] { cancel(); });
    m_dialog->setObjectName(QStringLiteral("BatchProgress"));
    m_dialog->setWindowTitle(QStringLiteral("Başlat"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(m_dialog);
    m_count = new QLabel(m_dialog);
    m_count->setObjectName(QStringLiteral("BatchProgressCount"));
    m_name = new QLabel(m_dialog);
    m_name->setObjectName(QStringLiteral("BatchProgressDatabase"));
    m_name->setTextFormat(Qt::PlainText);
    m_elapsed = new QLabel(m_dialog);
    m_elapsed->setObjectName(QStringLiteral("BatchProgressElapsed"));
    m_remaining = new QLabel(m_dialog);
    m_remaining->setObjectName(QStringLiteral("BatchProgressRemaining"));
    m_bar = new QProgressBar(m_dialog);
    m_bar->setObjectName(QStringLiteral("BatchProgressBar"));
    m_bar->setTextVisible(false);
    m_cancelling = new QLabel(QStringLiteral("İptal ediliyor..."), m_dialog);
    m_cancelling->setObjectName(QStringLiteral("BatchProgressCancelling"));
    m_cancelling->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_dialog);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_cancelButton->setText(QStringLiteral("İptal"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(m_count);
    countRow->addWidget(m_bar, 1);
    layout->addLayout(countRow);
    layout->addWidget(m_name);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_remaining);
    layout->addWidget(m_cancelling);
    layout->addWidget(buttons);
    m_ticker = new QTimer(m_dialog);
    m_ticker->setInterval(1000);
    // Refreshes the elapsed and remaining times each second, including while one long statement
    // runs and databaseStarting is not called.
    QObject::connect(m_ticker, &QTimer::timeout, m_dialog, [this] { showElapsed(); });
    // The Cancel button goes through reject, the same path as Escape and the frame's close button.
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
}

void BatchProgressWindow::cancel()
{
    m_cancelled = true;
    m_cancelling->show();
    m_cancelButton->setEnabled(false);
    // The statement cancel is optional; without it only the flag stops the run before its next
    // database.
    if (m_cancelStatement)
        m_cancelStatement();
}

void BatchProgressWindow::begin(int total)
{
    if (!m_dialog)
        build();
    // The dialog is reused, so a previous run's cancel state is cleared here.
    m_cancelled = false;
    m_cancelling->hide();
    m_cancelButton->setEnabled(true);
    m_clock.start();
    m_count->setText(QStringLiteral("Veritabanı 0 / %1").arg(total));
    m_done = 0;
    m_total = total;
    // Keeps the range non-empty: with 0 databases the bar is 0..1 at 0, not 0..0, which
    // QProgressBar draws as a busy indicator.
    m_bar->setRange(0, std::max(total, 1));
    m_bar->setValue(0);
    m_name->clear();
    showElapsed();
    m_ticker->start();
    if (m_running)
        m_running->setSuppressed(true);
    m_dialog->show();
    // Lets the dialog appear before the first statement is sent; the paint clock starts after
    // this, so the next pump waits a frame.
    QCoreApplication::processEvents();
    m_lastPaint.start();
}

bool BatchProgressWindow::cancelRequested()
{
    paintNowAndThen();
    return m_cancelled;
}

void BatchProgressWindow::paintNowAndThen()
{
    // A call within a frame of the last pump returns at once; an invalid clock before the first
    // begin() always pumps.
    if (m_lastPaint.isValid() && m_lastPaint.elapsed() < kFrameMs)
        return;
    QCoreApplication::processEvents();
    m_lastPaint.start();
}

void BatchProgressWindow::databaseStarting(int number, int total, const QString &name)
{
    m_count->setText(QStringLiteral("Veritabanı %1 / %2").arg(number).arg(total));
    // number is 1-based: "3 / 10" means 2 databases done, so the bar stands at 2 and the estimate
    // uses 2.
    m_done = number - 1;
    m_total = total;
    // The bar would repaint itself at once, a second paint in every frame.
    m_bar->setUpdatesEnabled(false);
    m_bar->setRange(0, std::max(total, 1));
    m_bar->setValue(m_done);
    m_bar->setUpdatesEnabled(true);
    m_name->setText(name);
    showElapsed();
    paintNowAndThen();
}

void BatchProgressWindow::end()
{
    // end() can come without a begin(), and then nothing is built to hide.
    if (!m_dialog)
        return;
    m_ticker->stop();
    m_dialog->hide();
    if (m_running)
        m_running->setSuppressed(false);
}

void BatchProgressWindow::showElapsed()
{
    // The clock is invalid before the first begin(), so 0 is shown.
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_elapsed->setText(elapsedText(elapsedMs / 1000));
    m_remaining->setText(remainingTimeText(elapsedMs, m_done, m_total));
}

} // namespace yorsabat::run

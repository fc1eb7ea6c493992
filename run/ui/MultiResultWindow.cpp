#include "run/ui/MultiResultWindow.h"

#include "ui_MultiResult.h"

#include "core/Error.h"
#include "data/Connection.h"
#include "run/ui/BatchProgressWindow.h"
#include "run/CombinedResult.h"
#include "run/CombinedResultFiles.h"
#include "core/FileDialogs.h"

#include <QDialog>
#include <QHeaderView>
#include <QLocale>
#include <QScopedValueRollback>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace yorsabat::run {

namespace {

// The batch's progress dialog, captioned for this command.
class ProgressCaption : public BatchProgress
{
public:
    explicit ProgressCaption(BatchProgressWindow &window) : m_window(window) {}
    void begin(int total) override
    {
        m_window.begin(total);
        m_window.dialog()->setWindowTitle(QStringLiteral("Seçili veritabanlarında aç"));
    }
    bool cancelRequested() override { return m_window.cancelRequested(); }
    void databaseStarting(int number, int total, const QString &name) override
    {
        m_window.databaseStarting(number, total, name);
    }
    void end() override { m_window.end(); }

private:
    BatchProgressWindow &m_window;
};

// Row numbers are as wide as their digits: measuring the first and last
// hundred of them again for every block appended would cost more than the
// rows' own layout.
class RowNumberHeader : public QHeaderView
{
public:
    explicit RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}

    QSize sizeHint() const override
    {
        // No rows, no numbers to measure: nothing kept for the first ones.
        if (count() == 0)
            return QHeaderView::sizeHint();
        const int digits = int(QString::number(count()).size());
        if (digits != m_digits || !m_size.isValid()) {
            m_size = QHeaderView::sizeHint();
            m_digits = digits;
        }
        return m_size;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_size = QSize();
        return QHeaderView::event(event);
    }

private:
    mutable int m_digits = -1;
    mutable QSize m_size;
};

// Rows appended below the last one in sight change only the scroll bar, once
// the events are let through; the view would otherwise lay out and paint
// every cell in sight again for each database's block. Fewer rows, or rows
// that may come into sight, go the view's own way.
void keepCellsForRowsOutOfSight(QTableView *grid)
{
    QHeaderView *rows = grid->verticalHeader();
    if (!QObject::disconnect(rows, SIGNAL(sectionCountChanged(int, int)), grid, SLOT(rowCountChanged(int, int))))
        return;
    auto *scrollBarDue = new QTimer(grid);
    scrollBarDue->setSingleShot(true);
    scrollBarDue->setInterval(0);
    QObject::connect(scrollBarDue, &QTimer::timeout, grid,
                     [grid] { QMetaObject::invokeMethod(grid, "updateGeometries"); });
    QObject::connect(
        rows, &QHeaderView::sectionCountChanged, grid, [grid, rows, scrollBarDue](int oldCount, int newCount) {
            // Rows are of one fixed height here: asking the header where a row
            // lies would lay all of them out again first.
            const int lastInSight =
                (rows->offset() + grid->viewport()->height() - 1) / std::max(1, rows->defaultSectionSize());
            if (newCount > oldCount && lastInSight < oldCount) {
                if (!scrollBarDue->isActive())
                    scrollBarDue->start();
            } else {
                QMetaObject::invokeMethod(grid, "rowCountChanged", Q_ARG(int, oldCount), Q_ARG(int, newCount));
            }
        });
}

} // namespace

MultiResultWindow::MultiResultWindow(data::Connection &connection, FileDialogs &dialogs, QWidget *mainWindow,
                                     QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::MultiResult>()), m_connection(connection),
      m_dialogs(dialogs), m_mainWindow(mainWindow)
{
    m_ui->setupUi(this);
    m_result = new CombinedResult(this);
    QTableView *grid = m_ui->MultiResultGrid;
    grid->setVerticalHeader(new RowNumberHeader(grid));
    grid->setModel(m_result);
    // Fixed row heights: the view never measures a million rows.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setDefaultSectionSize(120);
    m_ui->errorList->setVisible(false);
    connect(m_result, &QAbstractItemModel::rowsInserted, this, &MultiResultWindow::fitColumnsOnce);
    keepCellsForRowsOutOfSight(grid);

    connect(m_ui->saveButton, &QPushButton::clicked, this, [this] {
        try {
            save();
        } catch (const Error &e) {
            emit failed(e.message());
        }
    });
    showSummary({}, false);
}

MultiResultWindow::~MultiResultWindow() = default;

void MultiResultWindow::setRunLog(RunLog *log) { m_log = log; }

MultiResultRunner::Summary MultiResultWindow::runOver(const CheckList &list, const QString &sqlText)
{
    // The connection carries one statement at a time.
    if (m_running)
        throw Error(QStringLiteral("Önceki çalıştırma sürüyor."));
    const QScopedValueRollback<bool> running(m_running, true);
    m_ui->saveButton->setEnabled(false);
    m_ui->errorList->clear();
    m_ui->errorList->setVisible(false);
    m_columnsFitted = false;
    show();
    raise();
    activateWindow();

    // Built at the first run and kept: building and laying it out again
    // cost every run as much as a few databases.
    if (!m_progressWindow) {
        m_progressWindow = std::make_unique<BatchProgressWindow>(m_mainWindow);
        m_progressWindow->setStatementCancel([this] { m_connection.cancel(); });
    }
    ProgressCaption caption(*m_progressWindow);
    PacedBatchProgress progress(caption, m_pacer);

    MultiResultRunner runner(m_connection, *m_result);
    runner.setProgress(&progress);
    runner.setRunLog(m_log);
    runner.setDatabaseDone([this](const MultiResultRunner::Summary &soFar) {
        m_pacer.show(this, [this, soFar] { showSummary(soFar, true); });
    });
    MultiResultRunner::Summary summary;
    try {
        summary = runner.run(list, sqlText);
    } catch (...) {
        m_ui->saveButton->setEnabled(true);
        throw;
    }
    m_ui->saveButton->setEnabled(true);
    showSummary(summary, false);
    return summary;
}

void MultiResultWindow::fitColumnsOnce()
{
    // Once per run, from the first rows: measuring every block again would
    // cost more than the rows, and widths that jump about are hard to read.
    if (m_columnsFitted)
        return;
    m_columnsFitted = true;
    // The rows in sight and a few more are enough to judge by.
    m_ui->MultiResultGrid->horizontalHeader()->setResizeContentsPrecision(100);
    m_ui->MultiResultGrid->resizeColumnsToContents();
}

void MultiResultWindow::showSummary(const MultiResultRunner::Summary &summary, bool running)
{
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QString text = QStringLiteral("%1 veritabanı tamamlandı, %2 satır, %3 hata")
                       .arg(summary.done)
                       .arg(turkish.toString(m_result->totalRows()))
                       .arg(summary.failed);
    if (summary.cancelled)
        text += QStringLiteral(" (iptal edildi)");
    else if (running)
        text += QStringLiteral(" (sürüyor)");
    m_ui->statusLabel->setText(text + u'.');
    if (!summary.errors.isEmpty()) {
        m_ui->errorList->setPlainText(summary.errors.join(u'\n'));
        m_ui->errorList->setVisible(true);
    }
}

QString MultiResultWindow::statusText() const { return m_ui->statusLabel->text(); }

void MultiResultWindow::save()
{
    const std::optional<QString> chosen = m_dialogs.saveFileName(QStringLiteral("Birlesik_sonuc.xlsx"));
    if (!chosen || chosen->isEmpty())
        return;
    saveAs(*chosen);
}

void MultiResultWindow::saveAs(const QString &chosen)
{
    QString path = chosen;
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        saveCombinedCsv(*m_result, path);
        return;
    }
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    saveCombinedXlsx(*m_result, path);
}

} // namespace yorsabat::run

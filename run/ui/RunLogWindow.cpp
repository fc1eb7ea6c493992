/*
 * Shows the run log through a RunLogModel in a grid with a filter box, a row count and a save
 * button. The filter box's index is cast straight to RunLogFilter, so its items follow the enum's
 * order. The count follows the model's insertions, removals and resets. Double-clicking a failed
 * row whose script line is known emits scriptLineAsked. Saving writes CSV itself and hands
 * workbooks to a writer set from outside.
 */
#include "run/ui/RunLogWindow.h"

#include "core/Error.h"
#include "core/FileDialogs.h"
#include "run/ui/RunLogModel.h"

#include "ui_RunLogWindow.h"

#include <QHeaderView>

namespace yorsabat::run {

RunLogWindow::RunLogWindow(RunLog &log, FileDialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::RunLog>()), m_log(log), m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    m_model = new RunLogModel(log, this);
    m_ui->RunLogGrid->setModel(m_model);
    m_ui->RunLogGrid->horizontalHeader()->setStretchLastSection(true);
    m_ui->RunLogGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The first column fits a sample date and time of the form shown, plus a margin.
    m_ui->RunLogGrid->setColumnWidth(0, fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16);
    m_ui->RunLogGrid->setColumnWidth(1, 160);
    m_ui->RunLogGrid->setColumnWidth(2, 260);

    connect(m_ui->filterBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->setFilter(static_cast<RunLogFilter>(index));
        updateCount();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &RunLogWindow::updateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &RunLogWindow::updateCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &RunLogWindow::updateCount);
    connect(m_ui->saveButton, &QPushButton::clicked, this, [this] {
        try {
            save();
        } catch (const Error &e) {
            emit failed(e.message());
        }
    });
    connect(m_ui->RunLogGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The view's row is the model's row, with nothing in between to map it.
        const RunLogEntry &row = m_model->entry(index.row());
        if (row.outcome == RunLogEntry::Outcome::Failed && row.scriptLine > 0)
            emit scriptLineAsked(row.scriptKey, row.scriptLine);
    });
    // The result beside what ran, readable without scrolling; saved files
    // keep the columns' order.
    const int result = int(runLogTitles().size()) - 1;
    // Moving the section changes only the order on screen; the model's columns and the saved files
    // keep their order.
    m_ui->RunLogGrid->horizontalHeader()->moveSection(result, 3);
    m_ui->RunLogGrid->setColumnWidth(result, 260);
    // Sets the count once before any model signal arrives.
    updateCount();
}

RunLogWindow::~RunLogWindow() = default;

void RunLogWindow::setWorkbookWriter(WorkbookWriter writer) { m_workbookWriter = std::move(writer); }

// The pacer goes to the model, which adds the rows.
void RunLogWindow::setPacer(PacedUpdates *pacer) { m_model->setPacer(pacer); }

void RunLogWindow::setFilter(RunLogFilter filter) { m_ui->filterBox->setCurrentIndex(int(filter)); }

void RunLogWindow::updateCount() { m_ui->countLabel->setText(QStringLiteral("%1 satır").arg(m_model->rowCount())); }

void RunLogWindow::save()
{
    const std::optional<QString> chosen = m_dialogs.saveFileName(QStringLiteral("Calisma_gunlugu.xlsx"));
    if (!chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    // For example, "log" becomes "log.xlsx", while "log.CSV" stays CSV.
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
        && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        saveRunLogCsv(m_log, m_model->filter(), path);
        return;
    }
    // Without a writer only CSV can be saved.
    if (!m_workbookWriter)
        throw Error(QStringLiteral("Çalışma kitabı yazılamıyor; .csv uzantısıyla kaydedin."));
    m_workbookWriter(m_log, m_model->filter(), path);
}

void RunLogWindow::showLog()
{
    show();
    raise();
    activateWindow();
    // New rows are added at the end, so the bottom shows the newest.
    m_ui->RunLogGrid->scrollToBottom();
}

} // namespace yorsabat::run

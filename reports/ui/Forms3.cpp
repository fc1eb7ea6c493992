#include "reports/ui/Forms3.h"

#include "ui_Forms3.h"

#include "reports/AssetColumns.h"
#include "widgets/WindowPlacement.h"
#include "data/QueryTableModel.h"
#include "widgets/VisibleRowFitter.h"
#include "widgets/WrappingHeader.h"

#include <QHeaderView>
#include <QStyle>
#include <QMenu>
#include <QTableView>

#include <algorithm>

using yorsabat::data::QueryTableModel;
using yorsabat::reports::gridColumns;

TForm3::TForm3(yorsabat::data::Query &adoQuery11, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TForm3>())
{
    ui->setupUi(this);
    // Position and size as stored, of the frame as users placed it.
    move(-301, 374);
    resize(1920, 699);

    QList<QueryTableModel::Column> columns;
    for (const auto &column : gridColumns)
        columns.append({column.field.toString(), column.caption.toString()});
    m_model = new QueryTableModel(adoQuery11, columns, this);

    // Decimals shown as the data set holds them, to four places.
    m_model->setDecimalPlaces(4);

    QTableView *grid = ui->cxGrid1;
    // Headers grow to show their whole caption.
    grid->setHorizontalHeader(new yorsabat::WrappingHeader(grid));
    grid->setModel(m_model);
    grid->setAlternatingRowColors(false);

    QHeaderView *header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < int(gridColumns.size()); ++c) {
        if (gridColumns[c].width > 0)
            grid->setColumnWidth(c, gridColumns[c].width);
        grid->setColumnHidden(c, gridColumns[c].hidden);
    }
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, header](const QPoint &pos) { columnMenu()->exec(header->mapToGlobal(pos)); });

    // Rows grow to fit their text; only the rows in sight are measured.
    new yorsabat::VisibleRowFitter(grid);

    ui->cxGrid1Footer->setFixedHeight(grid->verticalHeader()->defaultSectionSize());
    connect(m_model, &QAbstractItemModel::modelReset, this, &TForm3::fitColumns);
    fitColumns();
}

void TForm3::fitColumns()
{
    QTableView *grid = ui->cxGrid1;
    const auto *header = static_cast<const yorsabat::WrappingHeader *>(grid->horizontalHeader());
    const QFontMetrics metrics(grid->font());
    const int cellMargin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 4;
    // Enough rows to meet every width an amount of the report takes.
    const int rows = std::min(m_model->rowCount(), 5000);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int needed = header->widestWordWidth(c);
        for (int r = 0; r < rows; ++r) {
            // Text with blanks wraps and its row grows; a word or an amount must show whole.
            const QString text = m_model->index(r, c).data().toString();
            for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
                needed = std::max(needed, metrics.horizontalAdvance(word) + cellMargin);
        }
        if (needed > grid->columnWidth(c))
            grid->setColumnWidth(c, needed);
    }
}

TForm3::~TForm3() = default;

QTableView *TForm3::cxGrid1() const { return ui->cxGrid1; }

void TForm3::showView()
{
    if (!m_placed) {
        // A stored position on a screen that is gone would open the window
        // where nobody can reach it.
        yorsabat::placeOnPresentScreens(*this);
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

std::unique_ptr<QMenu> TForm3::columnMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    QTableView *grid = ui->cxGrid1;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        QAction *action = menu->addAction(m_model->headerData(c, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!grid->isColumnHidden(c));
        connect(action, &QAction::toggled, grid, [grid, c](bool shown) { grid->setColumnHidden(c, !shown); });
    }
    return menu;
}

/*
 * Fits a table view's visible rows to their contents, widens number columns to fit the visible
 * numbers, and puts a cell's exact text on the clipboard for the copy shortcut. Model resets,
 * scrolling, scroll range and column width changes, viewport resizes and showing the view all call
 * schedule, whose zero-interval single-shot timer folds many triggers into one fitNow once the
 * event loop turns. fitNow only looks at the rows inside the viewport.
 */
#include "widgets/VisibleRowFitter.h"

#include "core/CellRoles.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace yorsabat {

VisibleRowFitter::VisibleRowFitter(QTableView *view, Fit fit)
    : QObject(view), m_view(view), m_fit(fit), m_pending(new QTimer(this))
{
    m_pending->setSingleShot(true);
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &VisibleRowFitter::fitNow);
    if (fit == Fit::RowsAndNumbers)
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    if (QAbstractItemModel *model = view->model())
        connect(model, &QAbstractItemModel::modelReset, this, &VisibleRowFitter::schedule);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &VisibleRowFitter::schedule);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &VisibleRowFitter::schedule);
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, &VisibleRowFitter::schedule);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
}

void VisibleRowFitter::schedule()
{
    if (!m_pending->isActive())
        m_pending->start();
}

void VisibleRowFitter::fitNow()
{
    if (!m_view->isVisible() || !m_view->model())
        return;
    const int rows = m_view->model()->rowCount();
    // rowAt(0) is -1 when no row is at the top; a -1 for the bottom pixel means the rows end above
    // it, so the model's last row is the end.
    if (rows > 0 && m_view->rowAt(0) >= 0) {
        const int last = m_view->rowAt(m_view->viewport()->height() - 1);
        widenNumberColumns(m_view->rowAt(0), last < 0 ? rows - 1 : last);
    }
    // Growing a row pushes later ones out of sight; a few passes settle it.
    for (int pass = 0; pass < 4 && rows > 0 && m_fit == Fit::RowsAndNumbers; ++pass) {
        const int first = m_view->rowAt(0);
        if (first < 0)
            return;
        int last = m_view->rowAt(m_view->viewport()->height() - 1);
        if (last < 0)
            last = rows - 1;
        bool changed = false;
        for (int row = first; row <= last; ++row) {
            const int before = m_view->rowHeight(row);
            m_view->resizeRowToContents(row);
            changed = changed || m_view->rowHeight(row) != before;
        }
        if (!changed)
            break;
    }
    // The scrolling our own resizing caused needs no second fit.
    m_pending->stop();
}

void VisibleRowFitter::widenNumberColumns(int firstRow, int lastRow)
{
    QAbstractItemModel *model = m_view->model();
    // The delegate keeps a margin on either side of the text, the grid a line.
    const int margin = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1)
                       + (m_view->showGrid() ? 1 : 0) + 1;
    const QFontMetrics metrics(m_view->font());
    for (int column = 0; column < model->columnCount(); ++column) {
        if (m_view->isColumnHidden(column))
            continue;
        int needed = 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            const QModelIndex index = model->index(row, column);
            if (index.data(NumberCellRole).toBool())
                needed = std::max(needed, metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + margin);
        }
        // Columns only widen here, so scrolling on to shorter numbers keeps the width.
        if (needed > m_view->columnWidth(column))
            m_view->setColumnWidth(column, needed);
    }
}

bool VisibleRowFitter::copyExactText()
{
    const QModelIndex index = m_view->currentIndex();
    // With no current cell it returns false, letting the copy key through to the view.
    if (!index.isValid())
        return false;
    const QVariant exact = index.data(ExactTextRole);
    // The display text stands in when the cell has no exact text.
    QGuiApplication::clipboard()->setText(exact.isValid() ? exact.toString() : index.data().toString());
    return true;
}

bool VisibleRowFitter::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type first: while the view is being destroyed it still
    // sends events, and is then no longer a scroll area to ask for its viewport.
    if (event->type() == QEvent::KeyPress && watched == m_view
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy) && copyExactText())
        return true;
    // A viewport resize changes how many rows show; Show catches up on fits that fitNow skipped
    // while the view was hidden.
    if ((event->type() == QEvent::Resize && watched == m_view->viewport())
        || (event->type() == QEvent::Show && watched == m_view))
        schedule();
    return QObject::eventFilter(watched, event);
}

} // namespace yorsabat

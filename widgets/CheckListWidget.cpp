/*
 * Handles model changes that touch only the check state. Instead of letting QListWidget handle
 * them, it collects the changed rows and repaints, in one queued call per batch, just those rows
 * that lie in the viewport. Every other change goes to QListWidget as usual. An accessibility
 * change event is still sent for check-state changes.
 */
#include "widgets/CheckListWidget.h"

#include <QAccessible>

#include <algorithm>

namespace yorsabat::widgets {

CheckListWidget::CheckListWidget(QWidget *parent) : QListWidget(parent) {}

void CheckListWidget::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (roles.size() != 1 || roles.constFirst() != Qt::CheckStateRole) {
        QListWidget::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // While the list is hidden nothing is collected; the marks are drawn with the rest when it is
    // shown.
    if (isVisible()) {
        // Only the first row of a batch posts the repaint call; later rows join the same pending
        // batch.
        if (m_changedRows.empty())
            QMetaObject::invokeMethod(this, &CheckListWidget::repaintChangedMarks, Qt::QueuedConnection);
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            m_changedRows.push_back(row);
    }
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void CheckListWidget::repaintChangedMarks()
{
    std::vector<int> rows;
    // Swapping empties the member, so rows changed during this repaint start a new batch.
    rows.swap(m_changedRows);
    if (!isVisible() || rows.empty())
        return;
    // The rows in sight, found once for all the marks of a frame.
    const QModelIndex top = indexAt(QPoint(1, 1));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 2));
    if (!top.isValid()) {
        viewport()->update();
        return;
    }
    const int first = top.row();
    // When the items end above the viewport's bottom, the bottom probe is invalid, and the last
    // item is the last row in sight.
    const int last = bottom.isValid() ? bottom.row() : count() - 1;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (row >= first && row <= last && row < count())
            viewport()->update(visualItemRect(item(row)));
}

} // namespace yorsabat::widgets

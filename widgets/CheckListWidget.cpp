#include "widgets/CheckListWidget.h"

#include <QAccessible>

namespace yorsabat::widgets {

CheckListWidget::CheckListWidget(QWidget *parent) : QListWidget(parent) {}

void CheckListWidget::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (roles.size() != 1 || roles.constFirst() != Qt::CheckStateRole) {
        QListWidget::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Finding the item's rectangle would measure its text for every mark; the
    // list paints what is in sight with the next frame instead, which costs
    // the same however many marks changed in between.
    if (isVisible())
        viewport()->update();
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

} // namespace yorsabat::widgets

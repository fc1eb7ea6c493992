#include "widgets/CheckListWidget.h"

namespace yorsabat::widgets {

CheckListWidget::CheckListWidget(QWidget *parent) : QListWidget(parent) {}

void CheckListWidget::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (roles.size() == 1 && roles.constFirst() == Qt::CheckStateRole)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QListWidget::dataChanged(topLeft, bottomRight, roles);
}

} // namespace yorsabat::widgets

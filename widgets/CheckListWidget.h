#pragma once

#include <QListWidget>

namespace yorsabat::widgets {

// A list of check boxes whose marks change often (a run checks its databases
// off one by one). A list view lays out all its items whenever one item
// changes; a mark changes no item's size, so the items keep their places and
// what is in sight is painted again once per frame.
class CheckListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit CheckListWidget(QWidget *parent = nullptr);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
};

} // namespace yorsabat::widgets

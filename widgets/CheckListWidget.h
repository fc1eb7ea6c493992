#pragma once

#include <QListWidget>

#include <vector>

namespace yorsabat::widgets {

// A list of check boxes whose marks change often (a run checks its databases
// off one by one). A list view lays out all its items whenever one item
// changes and measures an item's text to find where it is; a mark changes no
// item's size, so the items keep their places, and the marks changed since
// the last frame are painted again when they are in sight.
class CheckListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit CheckListWidget(QWidget *parent = nullptr);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    void repaintChangedMarks();

    std::vector<int> m_changedRows;
};

} // namespace yorsabat::widgets

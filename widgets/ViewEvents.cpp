#include "widgets/ViewEvents.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QTableView>

namespace yorsabat {

DoubleClickAnywhere::DoubleClickAnywhere(QAbstractItemView *view) : QObject(view)
{
    // Mouse events land on the viewports; an event one of them leaves
    // unaccepted goes on to the view itself, which is not watched, so each
    // double-click counts once.
    view->viewport()->installEventFilter(this);
    if (auto *table = qobject_cast<QTableView *>(view)) {
        for (QHeaderView *header : {table->horizontalHeader(), table->verticalHeader()})
            header->viewport()->installEventFilter(this);
    }
}

bool DoubleClickAnywhere::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        emit doubleClicked();
    return QObject::eventFilter(watched, event);
}

KeyboardClicks::KeyboardClicks(QListWidget *list) : QObject(list), m_list(list) { list->installEventFilter(this); }

KeyboardClicks::State KeyboardClicks::state() const
{
    State s;
    s.row = m_list->currentRow();
    if (const QListWidgetItem *item = m_list->currentItem())
        s.check = int(item->checkState());
    return s;
}

bool KeyboardClicks::eventFilter(QObject *watched, QEvent *event)
{
    // The list handles the key inside the filter, so that what it changed can
    // be seen right after; the event then goes no further from here.
    static thread_local bool delivering = false;
    if (watched != m_list || event->type() != QEvent::KeyPress || delivering)
        return QObject::eventFilter(watched, event);
    const State before = state();
    delivering = true;
    QCoreApplication::sendEvent(m_list, event); // goes on to the parents if the list ignores it
    delivering = false;
    event->accept(); // delivered: not a second time to the parents
    if (state() != before)
        emit clicked();
    return true;
}

} // namespace yorsabat

#pragma once

#include <QObject>

class QAbstractItemView;
class QListWidget;

namespace yorsabat {

// Reports a double-click anywhere on a view: on a cell, on the blank area
// below the last row, on a header, also while the view has no model or no
// rows (Qt's own signal only knows double-clicks on a cell).
class DoubleClickAnywhere : public QObject
{
    Q_OBJECT
public:
    explicit DoubleClickAnywhere(QAbstractItemView *view); // owned by the view

signals:
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Reports a key press on a check list that moved its current item (arrow
// keys, Home, End, page keys) or toggled a check mark (space bar): the
// keyboard's counterpart of a click in the list.
class KeyboardClicks : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardClicks(QListWidget *list); // owned by the list

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State
    {
        int row = -1;
        int check = -1;
        bool operator==(const State &) const = default;
    };
    State state() const;

    QListWidget *m_list;
};

} // namespace yorsabat

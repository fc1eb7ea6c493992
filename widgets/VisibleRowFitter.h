#pragma once

#include <QObject>

class QTableView;
class QTimer;

namespace yorsabat {

// Lets the rows of a grid grow to show their whole text, measuring only the
// rows in sight: measuring every row of a million-row result would stall the
// window. It refits after the view has laid out a change (new rows, scrolling,
// a column or the viewport resized, the view shown); several changes in a row
// are fitted once. Set the view's model before attaching it.
//
// Numbers (cells whose NumberCellRole is true) are never broken across lines
// nor cut short: a column grows to show the widest number in sight, and never
// shrinks. Ctrl+C copies the current cell's ExactTextRole, where the model
// gives one, rather than its possibly rounded display.
class VisibleRowFitter : public QObject
{
    Q_OBJECT
public:
    enum class Fit {
        RowsAndNumbers, // rows grow to their text, columns to their numbers
        NumbersOnly,    // rows keep their height (a grid that does not wrap)
    };

    explicit VisibleRowFitter(QTableView *view, Fit fit = Fit::RowsAndNumbers); // owned by the view

    void schedule();
    void fitNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void widenNumberColumns(int firstRow, int lastRow);
    bool copyExactText();

    QTableView *m_view;
    Fit m_fit;
    QTimer *m_pending;
};

} // namespace yorsabat

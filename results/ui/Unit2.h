#pragma once

#include "results/ResultWindow.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTableView;

namespace yorsabat {
class ErrorReporter;
}

namespace yorsabat::data {
class Query;
class QueryTableModel;
}

namespace yorsabat::results {
class ResultEditor;
}

namespace Ui {
class TForm2;
}

// The result window Form2: two grids over the open result of the shared
// query. The top grid shows every column; the bottom one six fixed voucher
// columns found by field name. Both follow the query, so every statement sent
// through it empties them. Closing the window only hides it.
//
// With an editor set, both grids edit the rows (written back to their table
// by the editor): typing, F2 or a double-click edits a cell, leaving the row
// or Enter writes it, Esc restores it, Insert or the down arrow on the last
// row adds one, Ctrl+Delete deletes the selected rows, Ctrl+0 sets NULL.
class TForm2 : public QWidget, public yorsabat::results::ResultWindow
{
    Q_OBJECT
public:
    explicit TForm2(yorsabat::data::Query &query, QWidget *parent = nullptr);
    ~TForm2() override;

    // Shows the window and brings it to the front.
    void showResult() override;

    QTableView *DBGrid1() const;
    QTableView *cxGrid1DBTableView1() const;

    // Makes both grids edit through it; errors go to the reporter.
    void setEditor(yorsabat::results::ResultEditor *editor, yorsabat::ErrorReporter *errors);
    // Asks before rows are deleted; the question box by default.
    void setDeleteConfirmation(std::function<bool(const QString &question)> confirm);

    // Puts the text of an open cell editor into its row (refused: raises).
    void finishTyping();

protected:
    void resizeEvent(QResizeEvent *event) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut();
    void fitTopColumns();
    void followCurrentRow(QTableView *view);
    bool gridKey(QTableView *view, QKeyEvent *key);
    void report(const QString &message);
    template <typename Step>
    bool guarded(Step &&step);
    int fieldOf(QTableView *view, int column) const;
    void insertRowAt(QTableView *view, int row);

    std::unique_ptr<Ui::TForm2> ui;
    yorsabat::data::QueryTableModel *m_allColumns = nullptr;
    yorsabat::data::QueryTableModel *m_voucherColumns = nullptr;
    yorsabat::results::ResultEditor *m_editor = nullptr;
    yorsabat::ErrorReporter *m_errors = nullptr;
    std::function<bool(const QString &)> m_confirmDelete;
    class CellDelegate;
    CellDelegate *m_topDelegate = nullptr;
    CellDelegate *m_bottomDelegate = nullptr;
    bool m_busy = false; // the editor is changing rows: the grids' moves are its own
    bool m_placed = false;
};

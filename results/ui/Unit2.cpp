/*
 * Builds the result window: a top grid over every column of the shared query's result and a bottom
 * grid over a fixed list of fields, each through a ResultGridModel. Once setEditor gives it a
 * ResultEditor, both grids become editable. Typing goes through CellDelegate, which parses the
 * text with the editor before taking it and reopens a refused cell. Keys pressed on a grid with no
 * cell open go to gridKey for post, revert, insert, delete and NULL. m_busy is set by guarded and
 * by the window's own row moves, and the models' submit and the row-follow handler ignore those
 * moves. layOut keeps the bottom grid pinned to the window's lower edge on every resize.
 */
#include "results/ui/Unit2.h"

#include "data/Query.h"
#include "data/QueryTableModel.h"
#include "ui_Unit2.h"

#include "core/ErrorWrapper.h"
#include "widgets/ErrorBox.h"
#include "widgets/VisibleRowFitter.h"
#include "widgets/WindowPlacement.h"
#include "widgets/WrappingHeader.h"
#include "results/ResultEditor.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>

namespace {

// The top grid's lower edge stays this far above the window's bottom; the
// bottom grid keeps its height below a 7-pixel band.
constexpr int kTopGridGap = 189;
// Used by layOut: the top grid ends kTopGridGap above the bottom and this grid fills the last
// kBottomGridHeight pixels, which leaves the 7-pixel band between them.
constexpr int kBottomGridHeight = 182;
// A column of the top grid never starts wider than this, whatever its text.
constexpr int kTopColumnMaxWidth = 320;
// Rows sampled when sizing the top grid's columns.
constexpr int kTopColumnSample = 200;

// A bottom-grid column: the result field it shows and its starting width in pixels.
struct VoucherColumn
{
    const char *field;
    int width;
};

// The order here is the bottom grid's column order; the constructor applies the widths by index.
constexpr VoucherColumn kVoucherColumns[] = {
    {"MUHHAREVRAKTAR", 95}, {"MUHHARACIKLAMA", 163}, {"MUHHARTUTAR", 111},
    {"MUHHAREVRAKNO", 131}, {"MUHHARBATIPI", 97},    {"MUHHARSIRANO", 98},
};

// A grid's model over the result: editable through the result editor, when
// there is one. Leaving a row or Enter on an edited cell writes the row (the
// views call submit); Esc restores it (revert). The row indicator marks the
// row being edited.
class ResultGridModel : public yorsabat::data::QueryTableModel
{
public:
    using QueryTableModel::QueryTableModel;

    // Null leaves the grid read-only: no editable flags, no row marks, and submit and revert do
    // nothing.
    yorsabat::results::ResultEditor *editor = nullptr;
    std::function<void(const QString &)> report;
    const bool *moving = nullptr; // the window moves the grid itself: nothing to write

    // A column becomes editable only when it maps to a field of the result (fieldAt gives 0 or
    // more).
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QueryTableModel::flags(index);
        if (editor && index.isValid() && fieldAt(index.column()) >= 0)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The pending row's header shows * for a new row and a pencil for an edited one; every
        // other row keeps the base header.
        if (editor && orientation == Qt::Vertical && role == Qt::DisplayRole && section == editor->pendingRow())
            return editor->pendingRowIsNew() ? QStringLiteral("*") : QStringLiteral("\u270E");
        return QueryTableModel::headerData(section, orientation, role);
    }

    // Returning false tells the view the row was not written. The message goes to report, and the
    // editor keeps the row pending.
    bool submit() override
    {
        // While m_busy is set (during guarded steps and the window's own row moves), submit does
        // nothing, so those moves never post the row.
        if (!editor || (moving && *moving))
            return true;
        try {
            editor->post();
            return true;
        } catch (const yorsabat::Error &e) {
            if (report)
                report(e.message());
            return false;
        }
    }

    void revert() override
    {
        if (editor)
            editor->revert();
    }
};

// Both grids start read-only; setEditor turns edit triggers on when an editor is given. Rows are
// one text line plus 6 pixels high.
void makeReadOnlyGrid(QTableView *view)
{
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setVisible(true); // the row indicator
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setHighlightSections(false);
}

} // namespace

// The cell editor: a line of text checked against the column before it is
// taken. A value that does not fit is refused with a message and the cell
// stays in edit; Ctrl+0 makes the cell NULL.
class TForm2::CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(TForm2 *form) : QStyledItemDelegate(form), m_form(form) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view is found from the editor's parent, because the two grids' columns map to
        // different fields.
        const int field = m_form->fieldOf(viewOf(parent), index.column());
        if (!m_form->m_editor || field < 0)
            return nullptr;
        // A field the editor refuses opens no editor; guarded has already shown the reason.
        if (!m_form->guarded([&] { m_form->m_editor->requireEditableField(field); }))
            return nullptr;
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Row and field are stored on the widget so finish and the key filter can take the text
        // without the model index.
        editor->setProperty("yorsabatRow", index.row());
        editor->setProperty("yorsabatField", field);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (!line || !m_form->m_editor)
            return QStyledItemDelegate::setEditorData(editor, index);
        // A value refused in setModelData comes back here once, with the user's text instead of
        // the stored value.
        if (m_retry && m_retryRow == index.row() && m_retryField == editor->property("yorsabatField").toInt()) {
            line->setText(m_retryText);
            line->setModified(true); // still the user's text, to be taken
            m_retry = false;
            return;
        }
        // Otherwise the cell starts with the editor's own text for the value.
        line->setText(m_form->m_editor->editText(index.row(), editor->property("yorsabatField").toInt()));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        // yorsabatDone means finish or Ctrl+0 already took the value before closing, so it is not
        // taken twice.
        if (!line || !m_form->m_editor || editor->property("yorsabatDone").toBool())
            return;
        const int field = editor->property("yorsabatField").toInt();
        const QString text = line->text();
        // Untouched: nothing to take (an emptied text cell is a change to '').
        if (!line->isModified())
            return;
        // parse and setValue run inside guarded; if either raises, the message is shown and the
        // retry path below runs.
        if (m_form->guarded(
                [&] { m_form->m_editor->setValue(index.row(), field, m_form->m_editor->parse(field, text)); }))
            return;
        // Refused while the grid moved on: the cell opens again with what was typed.
        m_retry = true;
        // These mutable members carry the text across to setEditorData, which the reopened editor
        // calls.
        m_retryRow = index.row();
        m_retryField = field;
        m_retryText = text;
        QPointer<QTableView> view = viewOf(editor->parentWidget());
        const QPersistentModelIndex at(index);
        // Deferred to the event loop so the view finishes closing this editor before the cell is
        // made current and edited again. The QPointer and persistent index cover a view or row
        // that went away meanwhile.
        QTimer::singleShot(0, m_form, [view, at] {
            if (view && at.isValid()) {
                view->setCurrentIndex(at);
                view->edit(at);
            }
        });
    }

    // Takes the open editor's text into the row; raises when it is refused.
    void finish(QWidget *editor)
    {
        // Unlike setModelData, a refusal from parse or setValue is not caught here but raised to
        // the caller, finishTyping.
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (!line || !m_form->m_editor)
            return;
        const int row = editor->property("yorsabatRow").toInt();
        const int field = editor->property("yorsabatField").toInt();
        if (line->isModified())
            m_form->m_editor->setValue(row, field, m_form->m_editor->parse(field, line->text()));
        // Marked done so the setModelData that closing triggers does not take the value again.
        editor->setProperty("yorsabatDone", true);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        auto *line = qobject_cast<QLineEdit *>(object);
        // While the refusal message is up, losing focus or being hidden is swallowed, so the base
        // filter does not close the cell.
        if (m_refusing && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            return true; // the message box took the focus; the cell stays in edit
        if (line && m_form->m_editor && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const int field = editor->property("yorsabatField").toInt();
            const int row = editor->property("yorsabatRow").toInt();
            // Ctrl+0 sets NULL at once and closes the cell only when the editor accepts it;
            // otherwise the cell stays open.
            if (key->key() == Qt::Key_0 && (key->modifiers() & Qt::ControlModifier)) {
                if (m_form->guarded([&] { m_form->m_editor->setValue(row, field, QVariant()); })) {
                    editor->setProperty("yorsabatDone", true);
                    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                }
                return true;
            }
            // Only these keys leave the cell through the filter; the text is checked before the
            // base filter closes the editor on them.
            const bool leaving = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                                 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (leaving && line->isModified()) {
                // Checked before the editor closes, so a refused value stays in it.
                QString message;
                try {
                    m_form->m_editor->parse(field, line->text());
                } catch (const yorsabat::Error &e) {
                    message = e.message();
                }
                if (!message.isEmpty()) {
                    // m_refusing spans the report call, so the focus changes it causes are
                    // swallowed above.
                    m_refusing = true;
                    m_form->report(message);
                    m_refusing = false;
                    // Focus returns to the line and the key is eaten, so the cell neither closes
                    // nor moves.
                    line->setFocus();
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Walks up the parents, since an editor's parent is the view's viewport rather than the view
    // itself.
    static QTableView *viewOf(QWidget *viewport)
    {
        for (QWidget *w = viewport; w; w = w->parentWidget())
            if (auto *view = qobject_cast<QTableView *>(w))
                return view;
        return nullptr;
    }

    TForm2 *m_form;
    bool m_refusing = false;
    mutable bool m_retry = false;
    mutable int m_retryRow = -1;
    mutable int m_retryField = -1;
    mutable QString m_retryText;
};

TForm2::TForm2(yorsabat::data::Query &query, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    // The form's stored place; a top-level form's position is not applied
    // by the form itself.
    move(303, 317);
    // The whole window uses an 11-pixel font.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    QTableView *top = ui->DBGrid1;
    makeReadOnlyGrid(top);
    top->setWordWrap(false);
    top->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fitting columns samples up to kTopColumnSample rows instead of the whole result.
    top->horizontalHeader()->setResizeContentsPrecision(kTopColumnSample);
    m_allColumns = new ResultGridModel(query, this);
    top->setModel(m_allColumns);
    // Every model reset re-fits the top grid's columns.
    connect(m_allColumns, &QAbstractItemModel::modelReset, this, &TForm2::fitTopColumns);
    // Its rows stay one line high; numbers still show whole.
    new yorsabat::VisibleRowFitter(top, yorsabat::VisibleRowFitter::Fit::NumbersOnly);

    // The bottom model shows only the listed fields, in kVoucherColumns' order.
    QList<yorsabat::data::QueryTableModel::Column> columns;
    for (const VoucherColumn &c : kVoucherColumns)
        columns.append({QString::fromLatin1(c.field), QString()});
    m_voucherColumns = new ResultGridModel(query, columns, this);

    QTableView *bottom = ui->cxGrid1DBTableView1;
    // The wrapping header is installed before makeReadOnlyGrid so that function's header settings
    // apply to it.
    bottom->setHorizontalHeader(new yorsabat::WrappingHeader(bottom));
    makeReadOnlyGrid(bottom);
    bottom->setSelectionMode(QAbstractItemView::ExtendedSelection);
    bottom->setWordWrap(true);
    bottom->setModel(m_voucherColumns);
    QHeaderView *header = bottom->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < int(std::size(kVoucherColumns)); ++i)
        bottom->setColumnWidth(i, kVoucherColumns[i].width);
    // Cells grow to show their whole text; only the rows in sight are measured.
    new yorsabat::VisibleRowFitter(bottom);

    // The footer below the bottom grid is one default row high.
    ui->cxGrid1DBTableView1Footer->setFixedHeight(bottom->verticalHeader()->defaultSectionSize());
    ui->Button1->raise();
    layOut();

    // The caption names the database the rows were read from: companies share their tables' names.
    const QString caption = windowTitle();
    // The caption read once in the constructor is always the base, so switching databases never
    // stacks suffixes. With no result, or an empty database name, the plain caption comes back.
    connect(&query, &yorsabat::data::Query::resultChanged, this, [this, &query, caption] {
        const yorsabat::data::ResultSet *rows = query.result();
        setWindowTitle(rows && !rows->database().isEmpty() ? caption + QStringLiteral(" - ") + rows->database()
                                                           : caption);
    });
}

TForm2::~TForm2()
{
    // The flush set in setEditor calls back into this form, so it is cleared in case the editor
    // outlives the window.
    if (m_editor)
        m_editor->setTypingFlush({});
}

void TForm2::setEditor(yorsabat::results::ResultEditor *editor, yorsabat::ErrorReporter *errors)
{
    // The previous editor loses its flush before the new editor replaces it.
    if (m_editor)
        m_editor->setTypingFlush({});
    m_editor = editor;
    m_errors = errors;
    // Created once and reused on later calls, one per grid.
    if (!m_topDelegate) {
        // One each: a delegate's signals go to every view it serves.
        m_topDelegate = new CellDelegate(this);
        m_bottomDelegate = new CellDelegate(this);
    }
    for (QTableView *view : {ui->DBGrid1, ui->cxGrid1DBTableView1}) {
        // The static_cast holds because the constructor gave both views a ResultGridModel.
        auto *model = static_cast<ResultGridModel *>(view->model());
        model->editor = editor;
        model->report = [this](const QString &message) { report(message); };
        model->moving = &m_busy;
        view->setItemDelegate(view == ui->DBGrid1 ? m_topDelegate : m_bottomDelegate);
        // Without an editor both grids go back to no edit triggers.
        view->setEditTriggers(editor ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
        // Grid key presses reach eventFilter and from there gridKey.
        view->installEventFilter(this);
        followCurrentRow(view);
    }
    if (editor)
        editor->setTypingFlush([this] { finishTyping(); });
}

void TForm2::setDeleteConfirmation(std::function<bool(const QString &)> confirm)
{
    m_confirmDelete = std::move(confirm);
}

void TForm2::report(const QString &message)
{
    if (m_errors)
        m_errors->showError(message);
}

template <typename Step> bool TForm2::guarded(Step &&step)
{
    // The previous busy state is restored afterwards, so a guarded call inside another keeps the
    // outer one busy. Any yorsabat::Error or std::exception is shown and turned into false.
    const bool wasBusy = m_busy;
    m_busy = true;
    bool ok = false;
    try {
        std::forward<Step>(step)();
        ok = true;
    } catch (const yorsabat::Error &e) {
        report(e.message());
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    }
    m_busy = wasBusy;
    return ok;
}

int TForm2::fieldOf(QTableView *view, int column) const
{
    auto *model = view ? static_cast<ResultGridModel *>(view->model()) : nullptr;
    // Gives -1 with no view or model, which createEditor treats as a field that cannot be edited.
    return model ? model->fieldAt(column) : -1;
}

void TForm2::finishTyping()
{
    for (QTableView *view : {ui->DBGrid1, ui->cxGrid1DBTableView1}) {
        // Each grid's open cell editor, if any, is taken into the row by the delegate that serves
        // that grid.
        if (QWidget *editor = view->indexWidget(view->currentIndex()))
            (view == ui->DBGrid1 ? m_topDelegate : m_bottomDelegate)->finish(editor);
    }
}

void TForm2::followCurrentRow(QTableView *view)
{
    // Leaving a row makes the view submit it (the model writes it). When that
    // failed, the grid goes back to the row, which keeps the user's values.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, view](const QModelIndex &current, const QModelIndex &) {
                // Ignores moves made while busy, moves with no pending row, and moves onto the
                // pending row itself.
                if (!m_editor || m_busy || m_editor->pendingRow() < 0 || current.row() == m_editor->pendingRow())
                    return;
                const int row = m_editor->pendingRow();
                QPointer<QTableView> grid = view;
                // The move back waits for the event loop so it does not run inside the view's own
                // handling of this change. m_busy is set around it so the return does not submit
                // again, and the rowCount check covers a row that no longer exists.
                QTimer::singleShot(0, this, [this, grid, row] {
                    if (grid && row >= 0 && row < grid->model()->rowCount()) {
                        m_busy = true;
                        grid->setCurrentIndex(grid->model()->index(row, std::max(0, grid->currentIndex().column())));
                        m_busy = false;
                    }
                });
            });
}

void TForm2::insertRowAt(QTableView *view, int row)
{
    // Keeps the current column so the new row's cell opens in the same column.
    const int column = std::max(0, view->currentIndex().column());
    if (guarded([&] { m_editor->insertRow(row); })) {
        // Busy during the move so leaving the old row does not submit it.
        m_busy = true;
        view->setCurrentIndex(view->model()->index(row, column));
        m_busy = false;
    }
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = qobject_cast<QTableView *>(watched);
    // Grid keys are handled only when no cell editor is open on the current cell; keys typed in an
    // open editor belong to the delegate.
    if (view && m_editor && event->type() == QEvent::KeyPress && !view->indexWidget(view->currentIndex()))
        return gridKey(view, static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool TForm2::gridKey(QTableView *view, QKeyEvent *key)
{
    const QModelIndex current = view->currentIndex();
    const int rows = view->model()->rowCount();
    // The keypad's arrows and Insert count as the plain keys.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers & Qt::ControlModifier;
    // Returning false lets the view handle the key as usual.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter and Esc pass to the view when nothing is pending.
        if (m_editor->pendingRow() < 0)
            return false;
        guarded([this] { m_editor->post(); });
        return true;
    case Qt::Key_Escape:
        if (m_editor->pendingRow() < 0)
            return false;
        guarded([this] { m_editor->revert(); });
        return true;
    case Qt::Key_Insert:
        if (modifiers != Qt::NoModifier || !view->model()->columnCount())
            return false;
        // Inserts before the current row, or at the end when nothing is current.
        insertRowAt(view, current.isValid() ? current.row() : rows);
        return true;
    case Qt::Key_Down:
        // Down on the last row appends a new row, unless the last row is already the new pending
        // one.
        if (modifiers != Qt::NoModifier || !current.isValid() || current.row() != rows - 1)
            return false;
        if (m_editor->pendingRowIsNew() && m_editor->pendingRow() == current.row())
            return true; // the new row has nothing yet
        insertRowAt(view, rows);
        return true;
    case Qt::Key_Delete: {
        if (!control)
            return false;
        QList<int> selected;
        // Takes the selected rows, or the current row when none is selected. E.g. three selected
        // rows ask about 3.
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            selected << index.row();
        if (selected.isEmpty() && current.isValid())
            selected << current.row();
        if (selected.isEmpty())
            return true;
        // Checked before asking, so a result that cannot be edited shows its reason instead of the
        // question.
        if (!guarded([this] { m_editor->requireEditable(); }))
            return true;
        const QString question = QStringLiteral("Seçili %1 satır silinsin mi?").arg(selected.size());
        // A confirmation given to setDeleteConfirmation replaces the built-in yes/no box.
        const bool yes =
            m_confirmDelete ? m_confirmDelete(question) : yorsabat::askYesNo(this, windowTitle(), question);
        if (yes)
            guarded([&] { m_editor->deleteRows(selected); });
        return true;
    }
    case Qt::Key_0: {
        if (!control || !current.isValid())
            return false;
        // Ctrl+0 on a grid cell with no editor open sets that field to NULL; a column without a
        // field does nothing.
        const int field = fieldOf(view, current.column());
        if (field >= 0)
            guarded([&] { m_editor->setValue(current.row(), field, QVariant()); });
        return true;
    }
    default:
        return false;
    }
}

void TForm2::showResult()
{
    // Placement runs once, on the first showing only.
    if (!m_placed) {
        // A stored position on a screen that is gone would open the window
        // where nobody can reach it.
        yorsabat::placeOnPresentScreens(*this);
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

QTableView *TForm2::DBGrid1() const { return ui->DBGrid1; }

QTableView *TForm2::cxGrid1DBTableView1() const { return ui->cxGrid1DBTableView1; }

void TForm2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void TForm2::layOut()
{
    const int w = width();
    const int h = height();
    // E.g. a window 600 high gives the top grid rows 0 to 411 and the bottom grid 418 to 600,
    // leaving 7 pixels between them. A window shorter than kTopGridGap gets a zero-height top
    // grid.
    ui->DBGrid1->setGeometry(0, 0, w, std::max(0, h - kTopGridGap));
    ui->cxGrid1->setGeometry(0, h - kBottomGridHeight, w, kBottomGridHeight);
}

void TForm2::fitTopColumns()
{
    QTableView *top = ui->DBGrid1;
    // Fits each column to its sampled contents, then caps wide ones at kTopColumnMaxWidth;
    // narrower columns keep their fitted width.
    top->resizeColumnsToContents();
    for (int c = 0; c < m_allColumns->columnCount(); ++c) {
        if (top->columnWidth(c) > kTopColumnMaxWidth)
            top->setColumnWidth(c, kTopColumnMaxWidth);
    }
}

/*
 * Adapts the core port interfaces to Qt controls: each class keeps a pointer to one widget and
 * forwards reads and writes to it. A few writes add behaviour on the way: edit text set by the
 * program is shown from its start, the plain-text editor is read block by block and takes Windows
 * line ends as single breaks, list indexes are checked before use, and the busy cursor holds one
 * override entry however often it is turned on.
 */
#include "widgets/WidgetPorts.h"

#include "core/Error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace yorsabat::widgets {

void StatusText::setText(const QString &text) { m_label->setText(text); }
QString StatusText::text() const { return m_label->text(); }

void OverrideBusyCursor::on()
{
    // An override cursor already set is replaced rather than pushed again, so repeated on() calls
    // leave one stack entry; off() then pops every override cursor on the stack, including any not
    // set by on().
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void OverrideBusyCursor::off()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QString LineEditBox::text() const { return m_edit->text(); }
// A text set by the program shows from its start, as typed text would.
void LineEditBox::setText(const QString &text)
{
    m_edit->setText(text);
    m_edit->setCursorPosition(0);
}

QString ComboTextBox::text() const { return m_combo->currentText(); }
void ComboTextBox::setText(const QString &text)
{
    m_combo->setEditText(text);
    // lineEdit() is null for a combo box that is not editable, so the cursor is moved only when
    // there is an edit field.
    if (m_combo->lineEdit())
        m_combo->lineEdit()->setCursorPosition(0);
}

bool CheckToggle::isChecked() const { return m_box->isChecked(); }

QString ButtonCaption::caption() const { return m_button->text(); }
void ButtonCaption::setCaption(const QString &caption) { m_button->setText(caption); }

QString PlainTextEditor::text() const
{
    // toPlainText() would turn no-break spaces into blanks.
    QString text;
    for (QTextBlock block = m_edit->document()->begin(); block.isValid(); block = block.next()) {
        // The newline goes between blocks, never after the last: blocks "a" and "b" give "a\nb".
        if (block != m_edit->document()->begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

void PlainTextEditor::setText(const QString &text)
{
    QString normalised = text;
    // A "\r\n" pair becomes one "\n" before the text is set, so "a\r\nb" is read back by text() as
    // "a\nb".
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_edit->setPlainText(normalised);
}

void PlainTextEditor::clear() { m_edit->clear(); }

void PlainTextEditor::addLine(const QString &line) { m_edit->appendPlainText(line); }

int ListCheckList::count() const { return m_list->count(); }

static QListWidgetItem *itemAt(const QListWidget *list, int index)
{
    QListWidgetItem *item = list->item(index);
    // item() gives null for an index outside 0 to count()-1; that case becomes an Error for the
    // caller instead of a null dereference.
    if (!item)
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    return item;
}

QString ListCheckList::itemText(int index) const { return itemAt(m_list, index)->text(); }
bool ListCheckList::isChecked(int index) const { return itemAt(m_list, index)->checkState() == Qt::Checked; }

void ListCheckList::setChecked(int index, bool checked)
{
    itemAt(m_list, index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void ListCheckList::clear() { m_list->clear(); }

void ListCheckList::addChecked(const QString &text)
{
    auto *item = new QListWidgetItem(text, m_list);
    // The item can be checked by the user but not edited in place.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
}

} // namespace yorsabat::widgets

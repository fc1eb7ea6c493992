/*
 * Implements a find-and-replace bar for a plain text editor: a find row and a hideable replace
 * row. Matches come from findAll over the whole document text with the current options, and the
 * code treats them as ascending start offsets. Every search, count and replacement computes the
 * list afresh, so no match state is kept between calls. Typing, option changes and document edits
 * restart a short timer that recounts only while the bar is visible, while opening, stepping and
 * replacing update the count at once.
 */
#include "widgets/FindBar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <iterator>

namespace yorsabat::widgets {

FindBar::FindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_find(new QLineEdit(this)), m_replace(new QLineEdit(this)),
      m_matchCase(new QCheckBox(QStringLiteral("Büyük/küçük harf"), this)),
      m_wholeWord(new QCheckBox(QStringLiteral("Tam sözcük"), this)), m_count(new QLabel(this)),
      m_replaceRow(new QWidget(this)), m_recount(new QTimer(this))
{
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    m_find->setObjectName(QStringLiteral("FindText"));
    m_replace->setObjectName(QStringLiteral("ReplaceText"));

    auto *previous = new QPushButton(QStringLiteral("Önceki"), this);
    auto *next = new QPushButton(QStringLiteral("Sonraki"), this);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("Kapat (Esc)"));
    close->setAutoRaise(true);
    auto *replaceOne = new QPushButton(QStringLiteral("Değiştir"), m_replaceRow);
    auto *replaceEvery = new QPushButton(QStringLiteral("Tümünü değiştir"), m_replaceRow);
    // With autoDefault off, Return in a line edit reaches its returnPressed handler. With tab-only
    // focus, clicking a button leaves focus in the find field.
    for (QPushButton *button : {previous, next, replaceOne, replaceEvery}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }

    auto *findRow = new QHBoxLayout;
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->addWidget(new QLabel(QStringLiteral("Bul"), this));
    findRow->addWidget(m_find, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(m_matchCase);
    findRow->addWidget(m_wholeWord);
    findRow->addWidget(m_count);
    findRow->addWidget(close);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    auto *replaceLabel = new QLabel(QStringLiteral("Değiştir"), m_replaceRow);
    replaceRow->addWidget(replaceLabel);
    replaceRow->addWidget(m_replace, 1);
    replaceRow->addWidget(replaceOne);
    replaceRow->addWidget(replaceEvery);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(3, 2, 3, 2);
    rows->setSpacing(2);
    rows->addLayout(findRow);
    rows->addWidget(m_replaceRow);
    // The bar and its replace row start hidden; openFind and openReplace are what show them.
    m_replaceRow->hide();
    hide();

    // The count follows the text with a short delay: a long script is
    // searched once per pause in typing, not once per key.
    m_recount->setSingleShot(true);
    // Example: typing five letters quickly restarts the 150 ms timer each time, giving one search
    // after the last key.
    m_recount->setInterval(150);
    connect(m_recount, &QTimer::timeout, this, &FindBar::updateCount);
    const auto recount = [this] {
        // A hidden bar does not recount, so edits made while it is closed cost no search.
        if (isVisible())
            m_recount->start();
    };
    connect(m_find, &QLineEdit::textChanged, this, recount);
    connect(m_matchCase, &QCheckBox::toggled, this, recount);
    connect(m_wholeWord, &QCheckBox::toggled, this, recount);
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, recount);

    connect(m_find, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(m_replace, &QLineEdit::returnPressed, this, &FindBar::replaceCurrent);
    connect(previous, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QPushButton::clicked, this, &FindBar::findNext);
    connect(replaceOne, &QPushButton::clicked, this, &FindBar::replaceCurrent);
    connect(replaceEvery, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(close, &QToolButton::clicked, this, &FindBar::closeBar);

    // Each shortcut is active only while focus is in the widget it is placed on or in that
    // widget's children.
    const auto shortcut = [this](const QKeySequence &keys, QWidget *on, auto slot) {
        auto *made = new QShortcut(keys, on);
        made->setContext(Qt::WidgetWithChildrenShortcut);
        connect(made, &QShortcut::activated, this, slot);
    };
    // On the editor: the bar becomes its child, so they work there too.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), m_editor, &FindBar::openFind);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_H), m_editor, &FindBar::openReplace);
    shortcut(QKeySequence(Qt::Key_F3), m_editor, &FindBar::findNext);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), m_editor, &FindBar::findPrevious);
    // Escape is placed on the bar alone, so in the editor itself it is left to the editor.
    shortcut(QKeySequence(Qt::Key_Escape), this, &FindBar::closeBar);
}

void FindBar::openFind()
{
    // The selected text, when it is on one line, is what to find.
    const QString selected = m_editor->textCursor().selectedText();
    // selectedText reports line breaks as ParagraphSeparator, so a selection spanning lines leaves
    // the search text as it was.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_find->setText(selected);
    show();
    m_find->setFocus();
    m_find->selectAll();
    // Counts at once instead of waiting for the timer.
    updateCount();
}

void FindBar::openReplace()
{
    // The replace row is shown before openFind, so the bar appears with both rows at once.
    m_replaceRow->show();
    openFind();
}

void FindBar::closeBar()
{
    m_replaceRow->hide();
    hide();
    m_editor->setFocus();
}

void FindBar::setSearchText(const QString &text) { m_find->setText(text); }
void FindBar::setReplaceText(const QString &text) { m_replace->setText(text); }

void FindBar::setOptions(SearchOptions options)
{
    m_matchCase->setChecked(options.matchCase);
    m_wholeWord->setChecked(options.wholeWord);
}

SearchOptions FindBar::options() const { return {m_matchCase->isChecked(), m_wholeWord->isChecked()}; }

QList<qsizetype> FindBar::matches() const
{
    return findAll(m_editor->document()->toPlainText(), m_find->text(), options());
}

int FindBar::matchCount() const { return int(matches().size()); }

QString FindBar::countText() const { return m_count->text(); }

void FindBar::updateCount()
{
    // A pending recount is dropped because the count is being made now.
    m_recount->stop();
    if (m_find->text().isEmpty()) {
        m_count->clear();
        return;
    }
    const int count = matchCount();
    m_count->setText(count == 0 ? QStringLiteral("Bulunamadı") : QStringLiteral("%1 eşleşme").arg(count));
}

bool FindBar::find(bool forward)
{
    const QList<qsizetype> found = matches();
    if (found.isEmpty()) {
        updateCount();
        return false;
    }
    const QTextCursor cursor = m_editor->textCursor();
    const qsizetype length = m_find->text().size();
    // From the selection (a match already selected is passed over), wrapping around.
    const qsizetype from = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    qsizetype at = forward ? found.first() : found.last();
    if (forward) {
        const qsizetype after = cursor.hasSelection() ? from + 1 : from;
        const auto it = std::lower_bound(found.cbegin(), found.cend(), after);
        if (it != found.cend())
            at = *it;
    } else {
        const auto it = std::lower_bound(found.cbegin(), found.cend(), from);
        if (it != found.cbegin())
            at = *std::prev(it);
    }
    QTextCursor select(m_editor->document());
    select.setPosition(int(at));
    // The selection spans the search text's length from the match start.
    select.setPosition(int(at + length), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(select);
    m_editor->ensureCursorVisible();
    updateCount();
    return true;
}

bool FindBar::findNext() { return find(true); }
bool FindBar::findPrevious() { return find(false); }

bool FindBar::selectionIsMatch() const
{
    const QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        return false;
    const QString selected = cursor.selectedText();
    const QList<qsizetype> here = matches();
    // A selection counts as the current match only when it has the search text's length and starts
    // at a match position.
    return selected.size() == m_find->text().size() && here.contains(cursor.selectionStart());
}

bool FindBar::replaceCurrent()
{
    // When the selection is not a match, the first press only moves to the next match, and the
    // next press replaces it.
    if (selectionIsMatch())
        m_editor->textCursor().insertText(m_replace->text());
    return findNext();
}

int FindBar::replaceAll()
{
    const QList<qsizetype> found = matches();
    if (found.isEmpty())
        return 0;
    const qsizetype length = m_find->text().size();
    QTextCursor cursor(m_editor->document());
    // One edit block, so a single undo brings back every replaced match.
    cursor.beginEditBlock();
    // From the end, so the positions before each replacement stay valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        cursor.setPosition(int(*it));
        cursor.setPosition(int(*it + length), QTextCursor::KeepAnchor);
        cursor.insertText(m_replace->text());
    }
    cursor.endEditBlock();
    updateCount();
    // Written after updateCount, so the label reports the replacements until the next recount
    // replaces it.
    m_count->setText(QStringLiteral("%1 yer değiştirildi").arg(found.size()));
    return int(found.size());
}

} // namespace yorsabat::widgets

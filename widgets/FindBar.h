#pragma once

#include "widgets/TextSearch.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace yorsabat::widgets {

// The find and replace bar of an editor. Ctrl+F opens it with the text to
// find ("Bul"), match case, whole word, previous / next (also Shift+F3 / F3)
// and the count of matches; Ctrl+H adds the replace text with "Değiştir" and
// "Tümünü değiştir" (one undo step). Esc closes it and gives the editor the
// focus again. Letters match without regard to case the Turkish way unless
// match case is on.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    // Installs its shortcuts on `editor`; the editor's owner lays the bar out.
    explicit FindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    void openFind();
    void openReplace();
    void closeBar();

    void setSearchText(const QString &text);
    void setReplaceText(const QString &text);
    void setOptions(SearchOptions options);

    // Selects the next (previous) match after (before) the selection,
    // wrapping around; false when there is none.
    bool findNext();
    bool findPrevious();
    // Replaces the selected match and selects the next one.
    bool replaceCurrent();
    // Replaces every match in one undo step; returns how many.
    int replaceAll();

    // Matches in the editor's present text.
    int matchCount() const;
    // What the count label says.
    QString countText() const;

private:
    SearchOptions options() const;
    QList<qsizetype> matches() const;
    bool selectionIsMatch() const;
    bool find(bool forward);
    void updateCount();

    QPlainTextEdit *m_editor;
    QLineEdit *m_find;
    QLineEdit *m_replace;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeWord;
    QLabel *m_count;
    QWidget *m_replaceRow;
    QTimer *m_recount;
};

} // namespace yorsabat::widgets

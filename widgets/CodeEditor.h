#pragma once

#include <QPlainTextEdit>

namespace yorsabat::widgets {

// A plain text editor that can show line numbers in a narrow gutter at its
// left and host a panel (the find bar) along its bottom edge, both inside its
// own frame, so its place and size on the form stay as they are. With the
// gutter off and no panel shown it looks and behaves as a QPlainTextEdit.
// Ctrl+G asks for a line to go to ("Satıra git").
class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CodeEditor(QWidget *parent = nullptr);

    void setLineNumbersVisible(bool visible);
    bool lineNumbersVisible() const { return m_lineNumbers; }
    // The gutter's width for the present number of lines; 0 while hidden.
    int gutterWidth() const;

    // The panel becomes a child laid along the bottom edge while it is visible.
    void setBottomPanel(QWidget *panel);

    // Selects the whole text of 1-based `line` (a paragraph) and scrolls it
    // into view; false when there is no such line.
    bool selectLine(int line);
    // "Satıra git": asks for a line number and selects that line.
    void askForLine();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Gutter;
    void updateMargins();
    void paintGutter(QPaintEvent *event);

    Gutter *m_gutter;
    QWidget *m_panel = nullptr;
    bool m_lineNumbers = false;
};

} // namespace yorsabat::widgets

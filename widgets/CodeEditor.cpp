/*
 * Adds to QPlainTextEdit a line-number gutter and an optional bottom panel, both child widgets
 * placed inside the frame by reserving viewport margins. updateMargins sets the margins and both
 * children's geometry. It runs on resize, on toggling the numbers, on line-count changes while
 * numbers show, and when the panel is shown or hidden. The gutter hands its painting back to the
 * editor, which walks the visible blocks using the text's scroll offset. Ctrl+G asks for a line
 * and selects it.
 */
#include "widgets/CodeEditor.h"

#include <QEvent>
#include <QPaintEvent>
#include <QInputDialog>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>

#include <algorithm>

namespace yorsabat::widgets {

class CodeEditor::Gutter : public QWidget
{
public:
    explicit Gutter(CodeEditor *editor) : QWidget(editor), m_editor(editor) {}

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }

private:
    CodeEditor *m_editor;
};

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent), m_gutter(new Gutter(this))
{
    m_gutter->hide();
    // Going from 99 to 100 lines adds a digit and widens the gutter.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
        if (m_lineNumbers)
            updateMargins();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (!m_lineNumbers)
            return;
        // On scrolling, the gutter is scrolled by the same dy to keep the numbers beside their
        // lines. Otherwise only the changed band is repainted.
        if (dy != 0)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    auto *goToLine = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this, this, &CodeEditor::askForLine);
    // Ctrl+G works while focus is in the editor or one of its children, such as the bottom panel.
    goToLine->setContext(Qt::WidgetWithChildrenShortcut);
}

int CodeEditor::gutterWidth() const
{
    if (!m_lineNumbers)
        return 0;
    int digits = 1;
    // Example: 1234 lines give 4 digits. At least two digit widths are reserved, so 1 to 99 lines
    // share one width, plus 8 px of padding.
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10)
        ++digits;
    return 8 + fontMetrics().horizontalAdvance(u'9') * std::max(digits, 2);
}

void CodeEditor::setLineNumbersVisible(bool visible)
{
    if (visible == m_lineNumbers)
        return;
    m_lineNumbers = visible;
    m_gutter->setVisible(visible);
    updateMargins();
}

void CodeEditor::setBottomPanel(QWidget *panel)
{
    m_panel = panel;
    panel->setParent(this);
    // Watching the panel's Show and Hide events keeps the margin in step when the panel's own code
    // hides it.
    panel->installEventFilter(this);
    updateMargins();
}

void CodeEditor::updateMargins()
{
    // isHidden rather than isVisible, so a panel that is not hidden reserves its room even before
    // the editor itself is shown.
    const int bottom = m_panel && !m_panel->isHidden() ? m_panel->sizeHint().height() : 0;
    setViewportMargins(gutterWidth(), 0, 0, bottom);
    const QRect inside = contentsRect();
    if (m_lineNumbers)
        m_gutter->setGeometry(inside.left(), inside.top(), gutterWidth(), inside.height() - bottom);
    if (m_panel && bottom > 0)
        m_panel->setGeometry(inside.left(), inside.bottom() + 1 - bottom, inside.width(), bottom);
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateMargins();
}

bool CodeEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateMargins();
    return QPlainTextEdit::eventFilter(watched, event);
}

void CodeEditor::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(m_gutter->width() - 1, event->rect().top(), m_gutter->width() - 1, event->rect().bottom());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    // The gutter starts at the top of the contents rect with no top margin, so the block's
    // viewport y is also its y in the gutter.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks that are invisible or above the exposed band still advance top, but no number is
        // drawn for them.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, m_gutter->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

bool CodeEditor::selectLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    // Lines below 1 are refused even if a block were found.
    if (line < 1 || !block.isValid())
        return false;
    QTextCursor cursor(block);
    // The anchor stays at the block's start, so the whole line is selected.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    centerCursor();
    return true;
}

void CodeEditor::askForLine()
{
    bool ok = false;
    const int line =
        QInputDialog::getInt(this, QStringLiteral("Satıra git"), QStringLiteral("Satır (1 - %1):").arg(blockCount()),
                             textCursor().blockNumber() + 1, 1, blockCount(), 1, &ok);
    if (ok) {
        selectLine(line);
        setFocus();
    }
}

} // namespace yorsabat::widgets

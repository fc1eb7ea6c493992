#pragma once

#include <QList>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>

namespace yorsabat::widgets {

// Colours T-SQL in a text document: keywords, string literals ('...' with
// doubled quotes, N'...'), comments (-- and nested /* */ across lines),
// [bracketed] and "quoted" names, numbers and GO lines. Each line is coloured
// from the state the line before it ended in, so typing re-colours only the
// lines whose state changes (Qt's QSyntaxHighlighter does the bookkeeping).
class SqlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    enum class Role { Plain, Keyword, String, Comment, Name, Number, Go };

    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        Role role = Role::Plain;
        bool operator==(const Span &) const = default;
    };

    // Where a line ends: in code, inside a string or a name that goes on, or
    // inside block comments (nested `depth` deep). Kept as the block state.
    static constexpr int kCode = 0;
    static constexpr int kInString = 1;
    static constexpr int kInQuotedName = 2;
    static constexpr int kInBracketedName = 3;
    static constexpr int kInComment = 16; // + depth - 1

    // The coloured spans of one line (without its line break) that begins in
    // `state`; `state` becomes the state the line ends in. Plain text has no span.
    static QList<Span> scanLine(QStringView line, int &state);

    explicit SqlHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    std::array<QTextCharFormat, 7> m_formats;
};

} // namespace yorsabat::widgets

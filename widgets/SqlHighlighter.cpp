/*
 * Colours T-SQL line by line: a scanner walks each line's characters from the state the line
 * before ended in, collects coloured spans, and leaves behind the state this line ends in. That
 * state tells whether the line ended in code, in an unclosed string, quoted name or bracketed
 * name, or inside block comments and how deep. highlightBlock passes the previous block's state to
 * scanLine, applies one format per role and stores the new state; scanLine also works without a
 * document.
 */
#include "widgets/SqlHighlighter.h"

#include <QColor>
#include <QRegularExpression>
#include <QSet>

namespace yorsabat::widgets {

namespace {

using Role = SqlHighlighter::Role;

// T-SQL's reserved words and the everyday ones beside them.
const QSet<QString> &keywords()
{
    // Built once on first call; the entries are upper case because word() upper-cases the text
    // before looking it up.
    static const QSet<QString> words = [] {
        const char *const list[] = {
            "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN", "BREAK",
            "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CAST", "CATCH", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED",
            "COALESCE", "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTINUE", "CONVERT",
            "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER",
            "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT", "DELETE", "DENY", "DESC", "DISTINCT",
            "DISTRIBUTED", "DOUBLE", "DROP", "ELSE", "END", "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS",
            "EXIT", "FETCH", "FILE", "FILLFACTOR", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GOTO", "GRANT",
            "GROUP", "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT", "IF", "IN", "INDEX", "INNER", "INSERT",
            "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "KILL", "LEFT", "LIKE", "MERGE", "NOCHECK", "NOCOUNT",
            "NOLOCK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF", "OFFSET", "ON", "OPEN", "OPTION", "OR",
            "ORDER", "OUTER", "OUTPUT", "OVER", "PARTITION", "PERCENT", "PIVOT", "PRIMARY", "PRINT", "PROC",
            "PROCEDURE", "RAISERROR", "READ", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RETURN", "REVERT",
            "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWS", "RULE", "SAVE", "SCHEMA", "SELECT", "SET", "SOME",
            "TABLE", "THEN", "THROW", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "TRY", "UNION",
            "UNIQUE", "UNPIVOT", "UPDATE", "USE", "USER", "VALUES", "VIEW", "WAITFOR", "WHEN", "WHERE", "WHILE", "WITH",
            "XACT_ABORT",
            // types
            "BIGINT", "BIT", "CHAR", "DATE", "DATETIME", "DATETIME2", "DECIMAL", "FLOAT", "INT", "MONEY", "NCHAR",
            "NUMERIC", "NVARCHAR", "REAL", "SMALLINT", "TEXT", "TIME", "TINYINT", "UNIQUEIDENTIFIER", "VARBINARY",
            "VARCHAR", "MAX"};
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// A client's batch separator: GO alone on its line, an optional count, an
// optional "--" comment.
const QRegularExpression &goLine()
{
    // Tried only on lines that begin in code; "  GO 5 -- again" matches, while "GO;" does not.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*go(?:\s+\d+)?\s*(?:--.*)?$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// @ and # begin variables and temp names, which word() never colours; $ may go on inside a word
// but cannot begin one.
bool isWordStart(QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; }
bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; }

// The end of a string or name that begins at `from` (just after its opening
// character), a doubled closing character standing for itself; -1 when it
// runs past the line.
qsizetype closingAt(QStringView line, qsizetype from, QChar close)
{
    // In "it''s' x" from 0, the pair at 2 and 3 is stepped over and 5 is returned.
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line[i] != close)
            continue;
        if (i + 1 < line.size() && line[i + 1] == close) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

using Span = SqlHighlighter::Span;

// One line's walk, from the state the line before ended in.
class LineScanner
{
public:
    LineScanner(QStringView line, int &state) : m_line(line), n(line.size()), m_state(state) {}

    QList<Span> scan();

private:
    void add(qsizetype start, qsizetype end, Role role)
    {
        if (end > start)
            m_spans.append({start, end - start, role});
    }
    // Past the end this gives a null QChar, which equals none of the characters tested, so
    // lookahead at the last character needs no bounds check.
    QChar at(qsizetype k) const { return k < n ? m_line[k] : QChar(); }
    // Whatever string or name the line before left open goes on; false when
    // it goes on past this line too.
    bool closeCarried();
    // One step inside block comments, which nest.
    void stepInComment();
    // The string or name at i; false when it goes on past the line.
    bool quoted(bool unicodeLiteral);
    void word();
    void number();

    QStringView m_line;
    const qsizetype n;
    int &m_state;
    QList<Span> m_spans;
    qsizetype i = 0;
    qsizetype m_commentStart = -1;
    int m_depth = 0;
};

QList<Span> LineScanner::scan()
{
    // GO is recognised only when the line begins in code, and then the whole line becomes one
    // span.
    if (m_state == SqlHighlighter::kCode && goLine().match(m_line).hasMatch()) {
        add(0, n, Role::Go);
        return m_spans;
    }
    // False when the carried string or name spans the whole line; the state is left as it was, so
    // it carries on to the next line.
    if (!closeCarried())
        return m_spans;
    // Carried comments are coloured from column 0; state 16 gives depth 1, state 17 depth 2.
    if (m_state >= SqlHighlighter::kInComment) {
        m_commentStart = 0;
        m_depth = m_state - SqlHighlighter::kInComment + 1;
    }
    while (i < n) {
        const QChar c = m_line[i];
        const QChar next = at(i + 1);
        // N' opens a Unicode string only when the character before N is not part of a word.
        const bool unicodeLiteral = (c == u'N' || c == u'n') && next == u'\'' && (i == 0 || !isWordPart(m_line[i - 1]));
        // Inside comments nothing else counts, so quotes and dashes there start no string or line
        // comment.
        if (m_depth > 0) {
            stepInComment();
        } else if (c == u'-' && next == u'-') {
            add(i, n, Role::Comment);
            i = n;
        } else if (c == u'/' && next == u'*') {
            m_commentStart = i;
            m_depth = 1;
            i += 2;
        } else if (c == u'\'' || c == u'"' || c == u'[' || unicodeLiteral) {
            if (!quoted(unicodeLiteral))
                return m_spans;
        } else if (isWordStart(c)) {
            word();
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            number();
        } else {
            ++i;
        }
    }
    // An open comment is coloured to the line end and stored as kInComment + depth - 1; depth 2
    // gives 17.
    if (m_depth > 0) {
        add(m_commentStart, n, Role::Comment);
        m_state = SqlHighlighter::kInComment + m_depth - 1;
    } else {
        m_state = SqlHighlighter::kCode;
    }
    return m_spans;
}

bool LineScanner::closeCarried()
{
    const int state = m_state;
    if (state != SqlHighlighter::kInString && state != SqlHighlighter::kInQuotedName
        && state != SqlHighlighter::kInBracketedName)
        return true;
    const QChar close = state == SqlHighlighter::kInString       ? u'\''
                        : state == SqlHighlighter::kInQuotedName ? u'"'
                                                                 : u']';
    const Role role = state == SqlHighlighter::kInString ? Role::String : Role::Name;
    const qsizetype end = closingAt(m_line, 0, close);
    if (end < 0) {
        add(0, n, role);
        return false;
    }
    add(0, end + 1, role);
    i = end + 1;
    m_state = SqlHighlighter::kCode;
    return true;
}

void LineScanner::stepInComment()
{
    const QChar c = m_line[i];
    const QChar next = at(i + 1);
    if (c == u'/' && next == u'*') {
        ++m_depth;
        i += 2;
    } else if (c == u'*' && next == u'/') {
        i += 2;
        if (--m_depth == 0) {
            add(m_commentStart, i, Role::Comment);
            m_commentStart = -1;
        }
    } else {
        ++i;
    }
}

bool LineScanner::quoted(bool unicodeLiteral)
{
    // For N'...' the quote is at i + 1, but the span starts at i so the N is coloured too.
    const qsizetype open = unicodeLiteral ? i + 1 : i;
    // Only single quotes make strings; double quotes and brackets make names, and a bracket closes
    // with ].
    const QChar close = m_line[open] == u'[' ? QChar(u']') : m_line[open];
    const Role role = close == u'\'' ? Role::String : Role::Name;
    const qsizetype end = closingAt(m_line, open + 1, close);
    if (end < 0) {
        add(i, n, role);
        // Keeping the kind tells the next line's closeCarried which character closes it.
        m_state = close == u'\''  ? SqlHighlighter::kInString
                  : close == u'"' ? SqlHighlighter::kInQuotedName
                                  : SqlHighlighter::kInBracketedName;
        return false;
    }
    add(i, end + 1, role);
    i = end + 1;
    return true;
}

void LineScanner::word()
{
    const QChar c = m_line[i];
    qsizetype end = i + 1;
    while (end < n && isWordPart(m_line[end]))
        ++end;
    // @ and # words are never keywords; other words get a span only when their upper case is in
    // the set.
    if (c != u'@' && c != u'#' && keywords().contains(m_line.mid(i, end - i).toString().toUpper()))
        add(i, end, Role::Keyword);
    i = end;
}

void LineScanner::number()
{
    qsizetype end = i + 1;
    // Letters are taken in, so 0x1F and 12abc are each one number span.
    while (end < n && (m_line[end].isLetterOrNumber() || m_line[end] == u'.'))
        ++end;
    add(i, end, Role::Number);
    i = end;
}

} // namespace

QList<SqlHighlighter::Span> SqlHighlighter::scanLine(QStringView line, int &state)
{
    return LineScanner(line, state).scan();
}

SqlHighlighter::SqlHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    // A quiet palette that stays readable in the editor's bold font.
    m_formats[int(Role::Keyword)].setForeground(QColor(0x1f, 0x3f, 0x9f));
    m_formats[int(Role::String)].setForeground(QColor(0xa3, 0x15, 0x15));
    m_formats[int(Role::Comment)].setForeground(QColor(0x3a, 0x7d, 0x3a));
    m_formats[int(Role::Name)].setForeground(QColor(0x00, 0x6d, 0x77));
    m_formats[int(Role::Number)].setForeground(QColor(0x8a, 0x4b, 0x08));
    m_formats[int(Role::Go)].setForeground(QColor(0x7a, 0x3e, 0x9d));
    m_formats[int(Role::Go)].setBackground(QColor(0xf1, 0xec, 0xf6));
}

void SqlHighlighter::highlightBlock(const QString &text)
{
    // -1 means there is no previous block or no state stored yet, and it is read as code.
    int state = previousBlockState();
    if (state < 0)
        state = kCode;
    for (const Span &span : scanLine(text, state))
        setFormat(int(span.start), int(span.length), m_formats[int(span.role)]);
    setCurrentBlockState(state);
}

} // namespace yorsabat::widgets

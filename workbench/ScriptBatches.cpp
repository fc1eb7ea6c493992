/*
 * Splits a script into batches by walking it line by line, tracking across lines whether the scan
 * is inside a string, a quoted or bracketed name or a block comment. A line is tested against the
 * GO pattern only when it starts in plain code; every other line goes to scanLine, which carries
 * that state forward. Each GO line closes the text since the previous one with its count, and the
 * text after the last GO closes with a count of one.
 */
#include "workbench/ScriptBatches.h"

#include "core/Error.h"

#include <QRegularExpression>

#include <limits>

namespace yorsabat::workbench {

namespace {

// What the scanner is inside of where a line begins; only at Code can the
// line be a separator.
enum class Inside { Code, StringLiteral, QuotedName, BracketedName, BlockComment };

// "GO", an optional count, an optional "--" comment, blanks anywhere between.
const QRegularExpression &goLine()
{
    // Static, so the pattern is compiled once. GOTO fails to match because after GO only blanks,
    // digits or a -- comment may follow.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*go(?:\s+(\d+))?\s*(?:--.*)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Carries the scanner's state across one line (without its line break).
Inside scanLine(QStringView line, Inside state, int &commentDepth)
{
    // A -- comment returns Code at once because it ends with the line; an open string, name or
    // block comment is returned as it is and continues on the next line.
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        const QChar next = i + 1 < n ? line[i + 1] : QChar();
        switch (state) {
        case Inside::Code:
            if (c == u'\'')
                state = Inside::StringLiteral;
            else if (c == u'"')
                state = Inside::QuotedName;
            else if (c == u'[')
                state = Inside::BracketedName;
            else if (c == u'-' && next == u'-')
                return Inside::Code; // the rest of the line is a comment
            else if (c == u'/' && next == u'*') {
                state = Inside::BlockComment;
                commentDepth = 1;
                ++i;
            }
            break;
        case Inside::StringLiteral:
        case Inside::QuotedName:
        case Inside::BracketedName: {
            const QChar close = state == Inside::StringLiteral ? u'\''
                              : state == Inside::QuotedName    ? u'"'
                                                               : u']';
            if (c == close) {
                // Example: in 'it''s' the doubled quote is skipped and the literal stays open
                // until the final quote.
                if (next == close)
                    ++i; // doubled: the character itself
                else
                    state = Inside::Code;
            }
            break;
        }
        case Inside::BlockComment:
            if (c == u'/' && next == u'*') {
                ++commentDepth;
                ++i;
            } else if (c == u'*' && next == u'/') {
                ++i;
                if (--commentDepth == 0)
                    state = Inside::Code;
            }
            break;
        }
    }
    return state;
}

// Empty text counts as blank, so the text after a trailing GO line gives no batch.
bool isBlank(QStringView text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

QList<ScriptBatch> splitScriptBatches(const QString &script)
{
    QList<ScriptBatch> batches;
    Inside state = Inside::Code;
    int commentDepth = 0;
    qsizetype batchStart = 0;
    int batchFirstLine = 1;
    int lineNumber = 1;
    bool sawSeparator = false;

    const auto endBatch = [&](qsizetype end, int repeat) {
        const QString text = script.mid(batchStart, end - batchStart);
        if (!isBlank(text))
            batches.append({text, repeat, batchFirstLine});
    };

    qsizetype lineStart = 0;
    // The <= lets a script that ends in a line break still visit the empty last line after it.
    while (lineStart <= script.size()) {
        qsizetype lineEnd = script.indexOf(u'\n', lineStart);
        const bool lastLine = lineEnd < 0;
        if (lastLine)
            lineEnd = script.size();
        QStringView line = QStringView(script).mid(lineStart, lineEnd - lineStart);
        if (line.endsWith(u'\r'))
            line.chop(1);

        const QRegularExpressionMatch match = state == Inside::Code ? goLine().match(line)
                                                                     : QRegularExpressionMatch();
        if (match.hasMatch()) {
            int repeat = 1;
            if (match.hasCaptured(1)) {
                bool ok = false;
                const qlonglong count = match.capturedView(1).toLongLong(&ok);
                // Digits too many for a 64-bit number fail the conversion and are reported the
                // same way, as GO 0 is.
                if (!ok || count < 1 || count > std::numeric_limits<int>::max())
                    throw Error(QStringLiteral("GO satırındaki sayı geçersiz (satır %1): %2")
                                    .arg(lineNumber)
                                    .arg(line.trimmed().toString()));
                repeat = int(count);
            }
            sawSeparator = true;
            // The batch ends where the GO line begins; its line break stays with it.
            endBatch(lineStart, repeat);
            // When GO is the last line, starting the next batch at the end leaves it empty, so
            // that batch is dropped.
            batchStart = lastLine ? script.size() : lineEnd + 1;
            batchFirstLine = lineNumber + 1;
        } else {
            state = scanLine(line, state, commentDepth);
        }

        if (lastLine)
            break;
        lineStart = lineEnd + 1;
        ++lineNumber;
    }

    // Without any GO line the script comes back whole even when it is blank, unlike blank batches
    // between GO lines.
    if (!sawSeparator)
        return {ScriptBatch{script, 1, 1}};
    endBatch(script.size(), 1);
    return batches;
}

} // namespace yorsabat::workbench

#include "run/ScriptBatches.h"

#include "core/Error.h"

namespace yorsabat::run {

namespace {

// What the scanner is inside of where a line begins; only at Code can the
// line be a separator.
enum class Inside { Code, StringLiteral, QuotedName, BracketedName, BlockComment };

bool isLineBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v'; }

// A letter, digit or one of _ @ # $ continues a name: "GOTO" and "GO_X" are not GO.
bool continuesName(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; }

// A line starting with the word GO. `valid` when the rest is blanks, an
// optional count of ASCII digits and an optional "--" comment; `count` is
// -1 when it is beyond any integer.
struct GoLine
{
    bool isGo = false;
    bool valid = false;
    bool hasCount = false;
    qlonglong count = 1;
};

GoLine readGoLine(QStringView line)
{
    GoLine go;
    qsizetype i = 0;
    while (i < line.size() && isLineBlank(line[i]))
        ++i;
    if (line.size() - i < 2 || line.mid(i, 2).compare(u"go", Qt::CaseInsensitive) != 0)
        return go;
    i += 2;
    if (i < line.size() && continuesName(line[i]))
        return go;
    go.isGo = true;
    while (i < line.size() && isLineBlank(line[i]))
        ++i;
    const qsizetype digits = i;
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9')
        ++i;
    if (i > digits) {
        go.hasCount = true;
        bool ok = false;
        go.count = line.mid(digits, i - digits).toLongLong(&ok);
        if (!ok)
            go.count = -1;
    }
    while (i < line.size() && isLineBlank(line[i]))
        ++i;
    go.valid = i == line.size() || line.mid(i).startsWith(u"--");
    return go;
}

// Carries the scanner's state across one line (without its line break).
Inside scanLine(QStringView line, Inside state, int &commentDepth)
{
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
            const QChar close = state == Inside::StringLiteral ? u'\'' : state == Inside::QuotedName ? u'"' : u']';
            if (c == close) {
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
    while (lineStart <= script.size()) {
        qsizetype lineEnd = script.indexOf(u'\n', lineStart);
        const bool lastLine = lineEnd < 0;
        if (lastLine)
            lineEnd = script.size();
        QStringView line = QStringView(script).mid(lineStart, lineEnd - lineStart);
        if (line.endsWith(u'\r'))
            line.chop(1);

        const GoLine go = state == Inside::Code ? readGoLine(line) : GoLine();
        if (go.isGo) {
            // A GO line that says more than a count is refused rather than
            // sent: the batches would not be those the author meant.
            if (!go.valid)
                throw Error(QStringLiteral("GO satırında yalnızca bir tekrar sayısı ve -- ile başlayan bir açıklama "
                                           "olabilir (satır %1): %2")
                                .arg(lineNumber)
                                .arg(line.trimmed().toString()));
            if (go.hasCount && (go.count < 1 || go.count > kMaxGoRepeat))
                throw Error(QStringLiteral("GO satırındaki sayı 1 ile %1 arasında olmalı (satır %2): %3")
                                .arg(kMaxGoRepeat)
                                .arg(lineNumber)
                                .arg(line.trimmed().toString()));
            const int repeat = int(go.count);
            sawSeparator = true;
            // The batch ends where the GO line begins; its line break stays with it.
            endBatch(lineStart, repeat);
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

    if (!sawSeparator)
        return {ScriptBatch{script, 1, 1}};
    endBatch(script.size(), 1);
    return batches;
}

} // namespace yorsabat::run

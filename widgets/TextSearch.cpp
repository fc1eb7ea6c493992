/*
 * Lowers text the Turkish way one character for one character, then finds non-overlapping matches
 * in the lowered text, checking whole-word bounds on the original text at the same positions.
 */
#include "widgets/TextSearch.h"

namespace yorsabat::widgets {

namespace {

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

} // namespace

QString turkishLowerCase(QStringView text)
{
    QString lower(text.size(), Qt::Uninitialized);
    QChar *out = lower.data();
    for (const QChar c : text) {
        if (c == u'I')
            *out++ = QChar(u'ı');
        else if (c == u'İ')
            *out++ = QChar(u'i');
        else
            *out++ = c.toLower();
    }
    return lower;
}

QList<qsizetype> findAll(QStringView text, QStringView needle, SearchOptions options)
{
    QList<qsizetype> found;
    if (needle.isEmpty())
        return found;
    QString foldedText, foldedNeedle;
    QStringView haystack = text, wanted = needle;
    if (!options.matchCase) {
        foldedText = turkishLowerCase(text);
        foldedNeedle = turkishLowerCase(needle);
        haystack = foldedText;
        wanted = foldedNeedle;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = haystack.indexOf(wanted, from);
        if (at < 0)
            break;
        const qsizetype end = at + wanted.size();
        const bool bounded =
            !options.wholeWord
            || ((at == 0 || !isWordCharacter(text[at - 1])) && (end >= text.size() || !isWordCharacter(text[end])));
        if (bounded) {
            found.append(at);
            // After a match the search goes on from its end, so "aa" in "aaaa" gives 0 and 2;
            // after a match rejected as part of a word it moves on by only one.
            from = end;
        } else {
            from = at + 1;
        }
    }
    return found;
}

} // namespace yorsabat::widgets

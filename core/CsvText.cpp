/*
 * Formats cells as semicolon-separated fields. Text is guarded against being read as a formula,
 * and a field is quoted where a separator, quote or line break would split it. line applies field
 * to each cell by position.
 */
#include "core/CsvText.h"

namespace yorsabat::csv {

namespace {

bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

} // namespace

QString field(const QString &value, Kind kind)
{
    // Only text gets the guard: the text "-5" becomes "'-5", while the number -5 stays "-5".
    const QString text = kind == Kind::Text && startsLikeFormula(value) ? u'\'' + value : value;
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled: a"b is written as "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray line(const QStringList &cells, const QList<Kind> &kinds)
{
    QStringList fields;
    fields.reserve(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i)
        fields.append(field(cells[i], i < kinds.size() ? kinds[i] : Kind::Text));
    return fields.join(u';').toUtf8() + "\r\n";
}

} // namespace yorsabat::csv

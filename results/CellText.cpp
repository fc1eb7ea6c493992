/*
 * Turns database cell values into editable text, and typed text back into values, according to the
 * column's FieldInfo type. cellEditText writes numbers with the locale's decimal point and writes
 * dates day first. parseCellText reads that back and also accepts grouped numbers, a "." point and
 * ISO dates. It checks the value against the column's length, range, precision or year limit, and
 * raises yorsabat::Error naming the column when the value does not fit. Blank text becomes null
 * for every type except text.
 */
#include "results/CellText.h"

#include "core/Error.h"
#include "data/SqlTypes.h"

#include <QDateTime>

#include <limits>

namespace yorsabat::results {

using data::FieldInfo;
using data::FieldType;

namespace {

// Every rejection in parseCellText goes through here, with the column's name and the reason.
[[noreturn]] void refuse(const FieldInfo &field, const QString &why)
{
    throw Error(QStringLiteral("\"%1\" sütununa bu değer yazılamaz: %2").arg(field.name, why));
}

// "-12.345,67" under a Turkish locale or "-12,345.67" under an English one to
// "-12345.67": group separators only where they group by three, the locale's
// decimal point, or else a "." that cannot be a group separator. Empty when
// the text is not a plain number.
QString plainNumber(QString text, const QLocale &locale)
{
    text = text.trimmed();
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    QString sign;
    if (text.startsWith(u'-') || text.startsWith(u'+') || text.startsWith(locale.negativeSign())) {
        sign = text.startsWith(u'+') ? QString() : QStringLiteral("-");
        text = text.mid(1).trimmed();
    }
    qsizetype decimalAt = text.lastIndexOf(point);
    if (decimalAt < 0 && point != QLatin1String(".") && text.count(u'.') == 1) {
        // "12345678.91" typed under a locale whose point is a comma: a "."
        // that does not group three digits is the decimal point.
        const qsizetype dot = text.indexOf(u'.');
        // Under a Turkish locale, "1.234" has three digits after a dot that sits at most three
        // characters in, so the dot stays a group separator and the text becomes 1234.
        // "12345678.91" has only two digits after the dot, so that dot is the decimal point.
        const bool groupsThree = group == QLatin1String(".") && text.size() - dot - 1 == 3 && dot > 0 && dot <= 3;
        if (!groupsThree)
            decimalAt = dot;
    }
    QString whole = decimalAt < 0 ? text : text.left(decimalAt);
    // A point found by the fallback is one "." wide; otherwise the locale's point is skipped.
    const QString fraction = decimalAt < 0 ? QString() : text.mid(decimalAt + (decimalAt >= 0 && text[decimalAt] == u'.' ? 1 : point.size()));
    // Every group after the first must be exactly three digits, so "1.2.3" under a Turkish locale
    // yields empty.
    if (!group.isEmpty() && whole.contains(group)) {
        const QStringList groups = whole.split(group);
        for (qsizetype g = 0; g < groups.size(); ++g)
            if (groups[g].isEmpty() || groups[g].size() > 3 || (g > 0 && groups[g].size() != 3))
                return {};
        whole = groups.join(QString());
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return {};
    for (QChar c : whole + fraction)
        if (c < u'0' || c > u'9')
            return {};
    // An empty whole part becomes 0, so ",5" under a Turkish locale gives "0.5".
    return sign + (whole.isEmpty() ? QStringLiteral("0") : whole) + (fraction.isEmpty() ? QString() : u'.' + fraction);
}

QDateTime parseDayFirst(const QString &text)
{
    static const QStringList formats = {
        QStringLiteral("d.M.yyyy"),           QStringLiteral("d.M.yyyy H:m"),
        QStringLiteral("d.M.yyyy H:m:s"),     QStringLiteral("d.M.yyyy H:m:s.z"),
        QStringLiteral("d/M/yyyy"),           QStringLiteral("d/M/yyyy H:m"),
        QStringLiteral("d/M/yyyy H:m:s"),     QStringLiteral("d-M-yyyy"),
        QStringLiteral("d-M-yyyy H:m:s"),     QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")};
    const QString simplified = text.simplified();
    for (const QString &format : formats) {
        const QDateTime dt = QDateTime::fromString(simplified, format);
        // Formats are tried in order and the first valid one wins. The date and time are kept as
        // typed and only labelled UTC, not converted.
        if (dt.isValid())
            return QDateTime(dt.date(), dt.time(), Qt::UTC);
    }
    return {};
}

} // namespace

QString cellEditText(const QVariant &value, const FieldInfo &field, const QLocale &locale)
{
    if (value.isNull())
        return QString();
    switch (field.type) {
    case FieldType::Decimal:
    case FieldType::Float: {
        QString text = field.type == FieldType::Float
                           ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                           : value.toString();
        // Text in exponent form is returned as it is.
        if (text.contains(u'e') || text.contains(u'E'))
            return text;
        // Under a Turkish locale, 1234.5 shows as "1234,5".
        return text.replace(u'.', locale.decimalPoint());
    }
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        // A midnight time shows as the date alone, and milliseconds appear only when they are
        // nonzero.
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(dt.time().msec() ? QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz") : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    case FieldType::Integer:
    case FieldType::Text:
        break;
    }
    return value.toString();
}

QVariant parseCellText(const QString &text, const FieldInfo &field, const QLocale &locale)
{
    if (field.type == FieldType::Text) {
        // Text is checked only for its length, and a size of 0 means no limit. Blank or empty text
        // stays text rather than becoming null.
        if (field.size > 0 && text.size() > field.size)
            refuse(field, QStringLiteral("en çok %1 karakter alır, %2 karakter yazıldı").arg(field.size).arg(text.size()));
        return text;
    }
    if (text.trimmed().isEmpty())
        return QVariant();
    switch (field.type) {
    case FieldType::Integer: {
        const QString plain = plainNumber(text, locale);
        bool ok = false;
        // A fraction or a text that is not a number leaves ok false. Under a Turkish locale, "1,5"
        // becomes "1.5" and is refused, while "1.000" becomes 1000.
        const qlonglong v = plain.contains(u'.') ? 0 : plain.toLongLong(&ok);
        if (!ok)
            refuse(field, QStringLiteral("tam sayı değil: %1").arg(text));
        qlonglong low = std::numeric_limits<qlonglong>::min(), high = std::numeric_limits<qlonglong>::max();
        // The range follows the column's ODBC type; any other integer type keeps the full 64-bit
        // range.
        switch (field.odbcType) {
        case data::sqltype::bit:
            low = 0;
            high = 1;
            break;
        case data::sqltype::tinyInt:
            low = 0;
            high = 255;
            break;
        case data::sqltype::smallInt:
            low = -32768;
            high = 32767;
            break;
        case data::sqltype::integer:
            low = std::numeric_limits<int>::min();
            high = std::numeric_limits<int>::max();
            break;
        default: break;
        }
        if (v < low || v > high)
            refuse(field, QStringLiteral("%1 ile %2 arasında bir tam sayı olmalı").arg(low).arg(high));
        return v;
    }
    case FieldType::Decimal: {
        QString plain = plainNumber(text, locale);
        if (plain.isEmpty())
            refuse(field, QStringLiteral("sayı değil: %1").arg(text));
        const bool negative = plain.startsWith(u'-');
        if (negative)
            plain.remove(0, 1);
        // The value stays a string, so no digit is lost to a double. For "0012,500" under a
        // Turkish locale, this gives whole "12" and fraction "5".
        QString whole = plain.section(u'.', 0, 0), fraction = plain.section(u'.', 1);
        while (whole.size() > 1 && whole.startsWith(u'0'))
            whole.remove(0, 1);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        // A precision of 0 skips both checks.
        if (field.precision > 0) {
            // A lone 0 counts as no whole digit. With precision 5 and scale 2, "12.5" uses 2 of 3
            // whole digits and 1 of 2 fraction digits, so it passes. "0.25" fits even with
            // precision 2 and scale 2.
            const int wholeDigits = whole == QLatin1String("0") ? 0 : int(whole.size());
            if (fraction.size() > field.scale)
                refuse(field, QStringLiteral("virgülden sonra en çok %1 basamak alır").arg(field.scale));
            if (wholeDigits > field.precision - field.scale)
                refuse(field, QStringLiteral("virgülden önce en çok %1 basamak alır").arg(field.precision - field.scale));
        }
        // Any form of zero, such as "-0,00", returns "0" with no sign.
        const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
        return QString((negative && !zero ? QStringLiteral("-") : QString()) + whole +
                       (fraction.isEmpty() ? QString() : u'.' + fraction));
    }
    case FieldType::Float: {
        const QString plain = plainNumber(text, locale);
        bool ok = false;
        const double v = plain.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            refuse(field, QStringLiteral("sayı değil: %1").arg(text));
        return v;
    }
    case FieldType::DateTime: {
        const QDateTime dt = parseDayFirst(text);
        if (!dt.isValid())
            refuse(field, QStringLiteral("gün.ay.yıl biçiminde bir tarih değil: %1").arg(text));
        // Years before 1753 are accepted only by date columns.
        if (dt.date().year() < 1753 && field.odbcType != data::sqltype::date)
            refuse(field, QStringLiteral("1753 yılından önceki tarihleri almaz"));
        return dt;
    }
    case FieldType::Text:
        break;
    }
    return text;
}

} // namespace yorsabat::results

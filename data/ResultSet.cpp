/*
 * Holds a statement result column by column in ColumnStorage objects and converts the stored
 * values when they are read. Appends fill one column at a time; a row exists only once every
 * column has reached it, so the row count is the length of the shortest column. Public readers map
 * a visible row to a stored row through stored() and then call the private readers, which check
 * bounds and NULL through nullAt(). Edits never overwrite stored values: beginEditing() starts an
 * order vector of stored row indexes. A replaced or inserted row is appended behind the stored
 * rows and its index is placed into that order.
 */
#include "data/ResultSet.h"

#include "core/Error.h"
#include "data/ColumnStorage.h"
#include "data/DecimalText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace yorsabat::data {

using namespace decimal;
using Column = ColumnStorage;

namespace {

// Converted as UTC so the stored milliseconds show the wall time they were built from.
QString dateTimeText(std::int64_t msecs)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return dt.time().msec() != 0 ? dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                 : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

ResultSet::ResultSet(std::vector<FieldInfo> fields) : m_fields(std::move(fields))
{
    m_columns.reserve(m_fields.size());
    for (const FieldInfo &f : m_fields) {
        auto c = std::make_unique<Column>();
        c->type = f.type;
        // Only decimal columns keep a scale. It is clamped to 0..kMaxScaledDigits, so a declared
        // scale above that limit is cut to the limit and a negative one becomes 0.
        c->scale = f.type == FieldType::Decimal ? std::clamp(f.scale, 0, kMaxScaledDigits) : 0;
        m_columns.push_back(std::move(c));
    }
}

ResultSet::~ResultSet() = default;

int ResultSet::fieldCount() const { return int(m_fields.size()); }

const FieldInfo &ResultSet::field(int column) const
{
    if (column < 0 || column >= fieldCount())
        throw Error(QStringLiteral("Column index %1 out of range").arg(column));
    return m_fields[std::size_t(column)];
}

int ResultSet::fieldIndex(QStringView name) const
{
    // A linear search; when names repeat, the first match wins.
    for (int i = 0; i < fieldCount(); ++i)
        if (QStringView(m_fields[std::size_t(i)].name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::int64_t ResultSet::rowCount() const
{
    // After an edit, the visible rows are exactly those listed in m_order.
    if (m_edited)
        return std::int64_t(m_order.size());
    return storedRowCount();
}

std::int64_t ResultSet::storedRowCount() const
{
    // A result with no fields has no rows.
    if (m_columns.empty())
        return 0;
    std::int64_t rows = m_columns.front()->count;
    for (const auto &c : m_columns)
        rows = std::min(rows, c->count);
    return rows;
}

namespace {
[[noreturn]] void outOfRange(std::int64_t row, int column)
{
    throw Error(QStringLiteral("Row %1, column %2 is outside the result").arg(row).arg(column));
}
} // namespace

bool ResultSet::nullAt(std::int64_t row, int column) const
{
    // The row is checked against this column's own count. A -1 from stored() for a missing row
    // also raises here.
    if (column < 0 || column >= fieldCount() || row < 0 || row >= m_columns[std::size_t(column)]->count)
        outOfRange(row, column);
    return Column::bit(m_columns[std::size_t(column)]->nulls, row);
}

QString ResultSet::textAt(std::int64_t row, int column) const
{
    if (nullAt(row, column))
        return QString();
    const Column &c = *m_columns[std::size_t(column)];
    switch (c.type) {
    case FieldType::Text:
        return c.textAt(row).toString();
    case FieldType::Integer:
        return QString::number(c.values[row]);
    case FieldType::Float:
        // The shortest text that reads back as the same double.
        return QString::number(c.floats[row], 'g', QLocale::FloatingPointShortest);
    case FieldType::Decimal:
        return c.decimalText(row);
    case FieldType::DateTime:
        return dateTimeText(c.values[row]);
    }
    // Reached only for a value outside the enum's listed kinds.
    return QString();
}

double ResultSet::floatAt(std::int64_t row, int column) const
{
    if (nullAt(row, column))
        return 0.0;
    const Column &c = *m_columns[std::size_t(column)];
    switch (c.type) {
    case FieldType::Integer:
        return double(c.values[row]);
    case FieldType::Float:
        return c.floats[row];
    case FieldType::Decimal:
        // A narrow decimal at scale 0 holds the plain integer.
        if (!Column::bit(c.wide, row) && c.scale == 0)
            return double(c.values[row]);
        // Through the exact text: correctly rounded, unlike value / 10^scale.
        return c.decimalText(row).toDouble();
    case FieldType::Text: {
        bool ok = false;
        const QStringView text = c.textAt(row);
        // The text is trimmed first, so " 12.5 " reads as 12.5; a parse failure or a result that
        // is not finite raises.
        const double v = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            throw Error(QStringLiteral("'%1' is not a valid floating point value (field %2)")
                            .arg(text, m_fields[std::size_t(column)].name));
        return v;
    }
    case FieldType::DateTime:
        break;
    }
    // Date-time columns fall out of the switch to here.
    throw Error(QStringLiteral("Field '%1' is a date-time and cannot be read as a number")
                    .arg(m_fields[std::size_t(column)].name));
}

std::int64_t ResultSet::integerAt(std::int64_t row, int column) const
{
    if (nullAt(row, column))
        return 0;
    const Column &c = *m_columns[std::size_t(column)];
    const QString &name = m_fields[std::size_t(column)].name;
    // Builds the error with the field's name; callers throw it.
    auto notInteger = [&](const QString &text) {
        return Error(QStringLiteral("'%1' is not a valid integer value (field %2)").arg(text, name));
    };
    switch (c.type) {
    case FieldType::Integer:
        return c.values[row];
    case FieldType::Float: {
        const double v = c.floats[row];
        // 2^63 is the first double past the int64 range.
        if (v != std::trunc(v) || !(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            throw notInteger(textAt(row, column));
        return std::int64_t(v);
    }
    case FieldType::Decimal: {
        std::int64_t v = 0;
        if (!Column::bit(c.wide, row)) {
            const std::int64_t scaled = c.values[row];
            // A narrow decimal is whole when its scaled value is a multiple of 10^scale. At scale
            // 2, "12.00" is 1200 and gives 12; "12.5" is 1250 and raises.
            const std::int64_t unit = powerOfTen(c.scale);
            if (scaled % unit == 0)
                return scaled / unit;
        } else if (parseInteger(c.decimalText(row), v)) {
            return v;
        }
        throw notInteger(textAt(row, column));
    }
    case FieldType::Text: {
        std::int64_t v = 0;
        // The error shows the original, untrimmed text.
        if (!parseInteger(c.textAt(row), v))
            throw notInteger(c.textAt(row).toString());
        return v;
    }
    case FieldType::DateTime:
        break;
    }
    throw notInteger(textAt(row, column));
}

QDateTime ResultSet::dateTimeAt(std::int64_t row, int column) const
{
    if (nullAt(row, column))
        return QDateTime();
    const Column &c = *m_columns[std::size_t(column)];
    // Read back as UTC, which matches how appendDateTime stored the wall time.
    if (c.type == FieldType::DateTime)
        return QDateTime::fromMSecsSinceEpoch(c.values[row], Qt::UTC);
    if (c.type == FieldType::Text) {
        const QString text = c.textAt(row).trimmed().toString();
        // The formats are tried in order and the first valid one wins; a date alone gives
        // midnight.
        for (const QString &format : {QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd hh:mm:ss"),
                                      QStringLiteral("yyyy-MM-ddThh:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
            const QDateTime dt = QDateTime::fromString(text, format);
            if (dt.isValid())
                return QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
    }
    // Reached by numeric columns and by text that fits none of the formats.
    throw Error(QStringLiteral("'%1' is not a valid date and time (field %2)")
                    .arg(textAt(row, column), m_fields[std::size_t(column)].name));
}

void ResultSet::appendNull(int column)
{
    Column &c = *m_columns.at(std::size_t(column));
    // The NULL bit is set at the new row's index before the count grows. A placeholder is pushed
    // so the column's arrays stay aligned with the count.
    Column::setBit(c.nulls, c.count);
    switch (c.type) {
    case FieldType::Text:
        c.texts.push(QStringView());
        break;
    case FieldType::Float:
        c.floats.push_back(0.0);
        break;
    default:
        c.values.push_back(0);
        break;
    }
    ++c.count;
}

namespace {
[[noreturn]] void wrongKind(const FieldInfo &f, const char *what)
{
    throw Error(QStringLiteral("Field '%1' cannot store %2").arg(f.name, QLatin1StringView(what)));
}
} // namespace

void ResultSet::appendInteger(int column, std::int64_t value)
{
    Column &c = *m_columns.at(std::size_t(column));
    switch (c.type) {
    // Integers are stored as is. Other kinds convert: to a double for Float columns, which cannot
    // hold every int64 exactly, and to decimal digits for Decimal and Text columns.
    case FieldType::Integer:
        c.values.push_back(value);
        ++c.count;
        return;
    case FieldType::Float:
        appendFloat(column, double(value));
        return;
    case FieldType::Decimal:
        appendDecimal(column, QString::number(value));
        return;
    case FieldType::Text:
        appendText(column, QString::number(value));
        return;
    case FieldType::DateTime:
        break;
    }
    wrongKind(m_fields[std::size_t(column)], "an integer");
}

void ResultSet::appendFloat(int column, double value)
{
    Column &c = *m_columns.at(std::size_t(column));
    // Strict: an Integer or Decimal column rejects a double.
    if (c.type != FieldType::Float)
        wrongKind(m_fields[std::size_t(column)], "a floating point number");
    c.floats.push_back(value);
    ++c.count;
}

void ResultSet::appendDecimal(int column, QStringView exactText)
{
    Column &c = *m_columns.at(std::size_t(column));
    if (c.type != FieldType::Decimal)
        wrongKind(m_fields[std::size_t(column)], "a decimal");
    std::int64_t scaled = 0;
    // Fast path: quickScaledDecimal may give the scaled integer directly from the UTF-16 units.
    // When it declines, the split below validates and decides.
    if (quickScaledDecimal(exactText.utf16(), exactText.size(), c.scale, scaled)) {
        c.values.push_back(scaled);
        ++c.count;
        return;
    }
    bool negative = false;
    QStringView whole, frac;
    if (!splitDecimal(exactText, negative, whole, frac))
        throw Error(QStringLiteral("'%1' is not a valid decimal value (field %2)")
                        .arg(exactText, m_fields[std::size_t(column)].name));
    // Scaled when it fits 18 digits at the column's scale, else kept as text.
    if (frac.size() <= c.scale && whole.size() + c.scale <= kMaxScaledDigits) {
        // "12.5" at scale 3: the whole part gives 12, then the fraction digits and the zero
        // padding give 125, 1250 and 12500.
        std::int64_t v = 0;
        for (QChar d : whole)
            v = v * 10 + (d.unicode() - u'0');
        for (int i = 0; i < c.scale; ++i)
            v = v * 10 + (i < frac.size() ? frac[i].unicode() - u'0' : 0);
        c.values.push_back(negative ? -v : v);
    } else {
        // Text that cannot be scaled is marked wide: values then holds the text's position in the
        // column's text buffer rather than a number. For example, a fraction longer than the scale
        // is kept as text and not rounded.
        Column::setBit(c.wide, c.count);
        c.values.push_back(c.texts.size());
        c.pushText(decimalText(negative, whole, frac));
    }
    ++c.count;
}

void ResultSet::appendDecimal(int column, QLatin1StringView exactText)
{
    Column &c = *m_columns.at(std::size_t(column));
    std::int64_t scaled = 0;
    // Tries the fast path on the Latin-1 bytes. Otherwise it converts to QString and uses the
    // UTF-16 overload, which also does the type check.
    if (c.type == FieldType::Decimal && quickScaledDecimal(exactText.data(), exactText.size(), c.scale, scaled)) {
        c.values.push_back(scaled);
        ++c.count;
        return;
    }
    appendDecimal(column, QString(exactText));
}

void ResultSet::appendText(int column, QStringView text)
{
    Column &c = *m_columns.at(std::size_t(column));
    if (c.type != FieldType::Text)
        wrongKind(m_fields[std::size_t(column)], "a text");
    c.pushText(text);
    ++c.count;
}

void ResultSet::appendDateTime(int column, const QDateTime &value)
{
    Column &c = *m_columns.at(std::size_t(column));
    if (c.type != FieldType::DateTime)
        wrongKind(m_fields[std::size_t(column)], "a date-time");
    // An invalid QDateTime is stored as NULL.
    if (!value.isValid()) {
        appendNull(column);
        return;
    }
    // The wall time as given, whatever its timeSpec().
    c.values.push_back(QDateTime(value.date(), value.time(), Qt::UTC).toMSecsSinceEpoch());
    ++c.count;
}

std::int64_t ResultSet::stored(std::int64_t row) const
{
    // Before any edit, visible and stored rows are the same.
    if (!m_edited)
        return row;
    // An unknown row gives -1, which nullAt() then raises for.
    return row >= 0 && row < std::int64_t(m_order.size()) ? m_order[std::size_t(row)] : -1;
}

// Each public reader maps the visible row to its stored row and then reads it.
bool ResultSet::isNull(std::int64_t row, int column) const { return nullAt(stored(row), column); }
QString ResultSet::asText(std::int64_t row, int column) const { return textAt(stored(row), column); }
double ResultSet::asFloat(std::int64_t row, int column) const { return floatAt(stored(row), column); }
std::int64_t ResultSet::asInteger(std::int64_t row, int column) const { return integerAt(stored(row), column); }
QDateTime ResultSet::asDateTime(std::int64_t row, int column) const { return dateTimeAt(stored(row), column); }

QVariant ResultSet::value(std::int64_t row, int column) const
{
    const std::int64_t at = stored(row);
    if (nullAt(at, column))
        return QVariant();
    // Decimals are returned as their exact text so no digits are lost to a double.
    switch (m_fields[std::size_t(column)].type) {
    case FieldType::Integer:
        return QVariant(qlonglong(integerAt(at, column)));
    case FieldType::Float:
        return QVariant(floatAt(at, column));
    case FieldType::DateTime:
        return QVariant(dateTimeAt(at, column));
    case FieldType::Text:
    case FieldType::Decimal:
        break;
    }
    return QVariant(textAt(at, column));
}

std::int64_t ResultSet::appendRow(const QList<QVariant> &values)
{
    if (values.size() != fieldCount())
        throw Error(QStringLiteral("A row of this result has %1 values, not %2").arg(fieldCount()).arg(values.size()));
    // Every value is checked before any is stored, so the columns stay even.
    for (int c = 0; c < fieldCount(); ++c) {
        const QVariant &v = values[c];
        // NULL is accepted for every field.
        if (v.isNull())
            continue;
        const FieldInfo &f = m_fields[std::size_t(c)];
        bool ok = true;
        switch (f.type) {
        case FieldType::Integer:
            v.toLongLong(&ok);
            break;
        case FieldType::Float:
            v.toDouble(&ok);
            break;
        case FieldType::Decimal: {
            bool negative = false;
            QStringView whole, frac;
            // Kept in a named local because whole and frac are views into it.
            const QString text = v.toString();
            ok = splitDecimal(text, negative, whole, frac);
            break;
        }
        case FieldType::DateTime:
            // Only a valid date-time passes.
            ok = v.toDateTime().isValid();
            break;
        case FieldType::Text:
            break;
        }
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a value of field '%2'").arg(v.toString(), f.name));
    }
    // The new stored row sits at the shortest column's length; this relies on the columns being
    // even before the call.
    const std::int64_t at = storedRowCount();
    for (int c = 0; c < fieldCount(); ++c) {
        const QVariant &v = values[c];
        if (v.isNull()) {
            appendNull(c);
            continue;
        }
        switch (m_fields[std::size_t(c)].type) {
        case FieldType::Integer:
            appendInteger(c, v.toLongLong());
            break;
        case FieldType::Float:
            appendFloat(c, v.toDouble());
            break;
        case FieldType::Decimal:
            appendDecimal(c, QStringView(v.toString()));
            break;
        case FieldType::DateTime:
            appendDateTime(c, v.toDateTime());
            break;
        case FieldType::Text:
            appendText(c, v.toString());
            break;
        }
    }
    return at;
}

void ResultSet::beginEditing()
{
    // Called by every edit, but only the first one builds the order.
    if (m_edited)
        return;
    const std::int64_t rows = storedRowCount();
    // Starts as the identity: visible row i is stored row i.
    m_order.resize(std::size_t(rows));
    for (std::int64_t i = 0; i < rows; ++i)
        m_order[std::size_t(i)] = i;
    m_edited = true;
}

void ResultSet::replaceRow(std::int64_t row, const QList<QVariant> &values)
{
    // Bounds are checked against the visible rows, before editing starts.
    if (row < 0 || row >= rowCount())
        outOfRange(row, 0);
    beginEditing();
    // The old stored values stay in place but are no longer reached.
    m_order[std::size_t(row)] = appendRow(values);
}

void ResultSet::insertRow(std::int64_t row, const QList<QVariant> &values)
{
    // row == rowCount() is allowed and appends at the end.
    if (row < 0 || row > rowCount())
        outOfRange(row, 0);
    beginEditing();
    // The row is appended before the order changes, so a rejected row leaves the order untouched.
    const std::int64_t at = appendRow(values);
    m_order.insert(m_order.begin() + row, at);
}

void ResultSet::removeRow(std::int64_t row)
{
    if (row < 0 || row >= rowCount())
        outOfRange(row, 0);
    beginEditing();
    // Only the index is dropped: the stored values remain, and storageBytes() does not shrink.
    m_order.erase(m_order.begin() + row);
}

std::size_t ResultSet::storageBytes() const
{
    std::size_t bytes = 0;
    for (const auto &c : m_columns) {
        // Capacities count the memory held, not just the part in use.
        bytes += c->nulls.capacity() * sizeof(std::uint64_t) + c->wide.capacity() * sizeof(std::uint64_t)
                 + c->values.bytes() + c->floats.bytes() + c->texts.bytes();
    }
    return bytes;
}

} // namespace yorsabat::data

/*
 * Presents the open result of a Query as a flat Qt table model, reading each cell from the
 * ResultSet on demand instead of copying values. The constructor wires the query's signals to
 * model resets, row changes and row inserts and removes. A shared `follow` step rebuilds the
 * mapping from model columns to result fields whenever the result changes or the query is
 * destroyed. data() uses that mapping and formats each cell for its role. The helpers below handle
 * number text: the locale's separator and half-away-from-zero rounding of exact decimal strings.
 */
#include "data/QueryTableModel.h"

#include "core/CellRoles.h"
#include "data/Query.h"
#include "data/ResultSet.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <vector>

namespace yorsabat::data {

namespace {

// Decides right alignment and NumberCellRole, and whether ExactTextRole returns the held text as
// is.
bool isNumber(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::Float || type == FieldType::Decimal;
}

// A number's text ("-1234.5", "1e+20") with the locale's decimal separator.
QString withLocaleDecimalPoint(QString text)
{
    // A default-constructed QLocale is the application's default locale at call time, so a later
    // change of the default affects the cells painted afterwards.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

// An exact decimal text rounded half away from zero to `places` decimals,
// padded with zeros: ("1.123456789", 4) gives "1.1235", ("-2", 2) "-2.00".
QString roundedDecimalText(const QString &exact, int places)
{
    QString digits = exact;
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Only the first dropped digit matters for half away from zero: ("1.125", 2) sees '5' and
    // rounds up to "1.13". A fraction no longer than `places` never rounds.
    const bool roundUp = fraction.size() > places && fraction.at(places) >= QLatin1Char('5');
    // Whole and padded fraction are joined without a point so a carry can run from the fraction
    // into the whole part.
    digits = whole + fraction.left(places).leftJustified(places, QLatin1Char('0'));
    if (roundUp) {
        // The carry turns trailing 9s into 0 and bumps the first other digit. ("9.96", 1) gives
        // "99", then "00", then "100" with a new leading 1.
        qsizetype i = digits.size() - 1;
        for (; i >= 0 && digits.at(i) == QLatin1Char('9'); --i)
            digits[i] = QLatin1Char('0');
        if (i >= 0)
            digits[i] = QChar(digits.at(i).unicode() + 1);
        else
            digits.prepend(QLatin1Char('1'));
    }
    // The last `places` digits are the fraction again; a digit added by the carry stays in the
    // whole part, so "100" becomes "10" and "0", giving "10.0".
    whole = digits.left(digits.size() - places);
    fraction = digits.right(places);
    // A result of only zeros drops the sign: ("-0.004", 2) gives "0.00", not "-0.00".
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    QString text =
        (negative && !zero ? QStringLiteral("-") : QString()) + (whole.isEmpty() ? QStringLiteral("0") : whole);
    if (places > 0)
        text += QLatin1Char('.') + fraction;
    return text;
}

} // namespace

struct QueryTableModel::Private
{
    // Negative means no rounding; setDecimalPlaces changes it.
    int decimalPlaces = -1;
    // Reads null once the Query object is gone, which result() relies on.
    QPointer<Query> query;
    // Set when no column list was given; each new result then replaces the columns with all of its
    // fields.
    bool allColumns = true;
    QList<Column> columns;
    std::vector<int> fieldOf; // result column of each model column; -1: not in the result

    // No query, or a null result from the query, makes the model empty: no rows, and in
    // all-columns mode no columns.
    const ResultSet *result() const { return query ? query->result() : nullptr; }
};

// An empty list means every column of the result.
QueryTableModel::QueryTableModel(Query &query, QObject *parent) : QueryTableModel(query, {}, parent) {}

QueryTableModel::QueryTableModel(Query &query, QList<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), d(std::make_unique<Private>())
{
    d->query = &query;
    d->allColumns = columns.isEmpty();
    d->columns = std::move(columns);
    // Runs inside a reset so views drop every index they hold. It is called once here, on each
    // resultChanged, and when the query is destroyed.
    auto follow = [this] {
        beginResetModel();
        const ResultSet *rs = d->result();
        if (d->allColumns) {
            d->columns.clear();
            d->fieldOf.clear();
            for (int i = 0; rs && i < rs->fieldCount(); ++i) {
                d->columns.append({rs->field(i).name, {}});
                d->fieldOf.push_back(i);
            }
        } else {
            // Named columns stay even without a result; each field starts at -1 and is looked up
            // case-insensitively, so a missing field gives empty cells.
            d->fieldOf.assign(std::size_t(d->columns.size()), -1);
            for (qsizetype i = 0; rs && i < d->columns.size(); ++i)
                d->fieldOf[std::size_t(i)] = rs->fieldIndex(d->columns[i].fieldName);
        }
        endResetModel();
    };
    connect(&query, &Query::resultChanged, this, follow);
    connect(&query, &Query::rowChanged, this, [this](int row) {
        // Without columns, index(row, -1) would be invalid, so only the header is told.
        if (columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    });
    // Each about-to signal opens a begin call that the matching done signal closes, so the query
    // must send them in pairs and in that order.
    connect(&query, &Query::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&query, &Query::rowInserted, this, [this](int) { endInsertRows(); });
    connect(&query, &Query::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&query, &Query::rowRemoved, this, [this](int) { endRemoveRows(); });
    // `follow` is captured by copy because the constructor's local lambda no longer exists when
    // the query is destroyed.
    connect(&query, &QObject::destroyed, this, [this, follow] {
        d->query = nullptr; // its result went with it
        follow();
    });
    follow();
}

QueryTableModel::~QueryTableModel() = default;

void QueryTableModel::setDecimalPlaces(int places)
{
    // The places affect every displayed number, so the whole model is reset rather than signalling
    // each cell.
    beginResetModel();
    d->decimalPlaces = places;
    endResetModel();
}

int QueryTableModel::rowCount(const QModelIndex &parent) const
{
    const ResultSet *rs = d->result();
    if (parent.isValid() || !rs)
        return 0;
    // Rows past INT_MAX cannot be reached through the model; the count is capped there.
    return int(std::min<std::int64_t>(rs->rowCount(), std::numeric_limits<int>::max()));
}

int QueryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(d->columns.size());
}

QVariant QueryTableModel::data(const QModelIndex &index, int role) const
{
    const ResultSet *rs = d->result();
    if (!rs || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    // Safe to index: the column is below columnCount(), and fieldOf has one entry per column after
    // each follow().
    const int field = d->fieldOf[std::size_t(index.column())];
    if (field < 0 || field >= rs->fieldCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Dates as the users' Turkish desktops write them; the time only when
        // there is one (entry dates are whole days).
        if (rs->field(field).type == FieldType::DateTime && !rs->isNull(index.row(), field)) {
            // asDateTime returns the wall time in Qt::UTC, so toString shows it without a
            // time-zone shift.
            const QDateTime value = rs->asDateTime(index.row(), field);
            return value.time() == QTime(0, 0) ? value.toString(QStringLiteral("dd.MM.yyyy"))
                                               : value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        }
        // The date branch handles its own NULL; every other type shows NULL as an empty string.
        if (rs->isNull(index.row(), field))
            return QString();
        switch (rs->field(field).type) {
        case FieldType::Decimal:
            // The rounding works on the exact decimal text, so no binary error enters: ("2.675",
            // 2) gives "2.68".
            return withLocaleDecimalPoint(d->decimalPlaces < 0
                                              ? rs->asText(index.row(), field)
                                              : roundedDecimalText(rs->asText(index.row(), field), d->decimalPlaces));
        case FieldType::Float:
            // Floats are rounded by QString::number in fixed notation, from the double's binary
            // value.
            return withLocaleDecimalPoint(
                d->decimalPlaces < 0 ? rs->asText(index.row(), field)
                                     : QString::number(rs->asFloat(index.row(), field), 'f', d->decimalPlaces));
        default:
            return rs->asText(index.row(), field);
        }
    // Editing gets the held text with "." whatever the locale.
    case Qt::EditRole:
        return rs->asText(index.row(), field);
    case ExactTextRole:
        return isNumber(rs->field(field).type) ? withLocaleDecimalPoint(rs->asText(index.row(), field))
                                               : data(index, Qt::DisplayRole);
    case NumberCellRole:
        return isNumber(rs->field(field).type);
    case Qt::TextAlignmentRole: {
        const bool number = isNumber(rs->field(field).type);
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

int QueryTableModel::fieldAt(int column) const
{
    // A column outside the model gives -1, the same as a field the result lacks.
    return column >= 0 && column < columnCount() ? d->fieldOf[std::size_t(column)] : -1;
}

Query *QueryTableModel::query() const { return d->query; }

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const Column &c = d->columns[section];
    // An empty caption falls back to the field name.
    return c.caption.isEmpty() ? c.fieldName : c.caption;
}

} // namespace yorsabat::data

/*
 * Presents several databases' result sets as one table model. Each add stores a part holding its
 * result, its first row in the combined table and a map from combined columns to the part's own
 * columns, and locate binary-searches the parts by first row to find where a row lives. The first
 * accepted result fixes the field list. Later ones are matched by name through fieldIndex and are
 * refused when any name is missing or the column count differs. data and headerData put the
 * database name in column 0 and shift every value column one place to the right.
 */
#include "run/CombinedResult.h"

#include <algorithm>
#include <limits>

namespace yorsabat::run {

using data::FieldType;
using data::ResultSet;

CombinedResult::CombinedResult(QObject *parent) : QAbstractTableModel(parent) {}

CombinedResult::~CombinedResult() = default;

QString CombinedResult::add(const QString &database, std::unique_ptr<ResultSet> rows)
{
    if (!rows)
        return QStringLiteral("Sonuç yok.");
    std::vector<int> columnOf;
    // Only the first result (no parts and no fields, as after clear) sets the columns, and a reset
    // tells views that the column count changed. A first result with no columns is refused before
    // anything is stored.
    if (m_parts.empty() && m_fields.empty()) {
        if (rows->fieldCount() == 0)
            return QStringLiteral("Sonuçta sütun yok.");
        beginResetModel();
        for (int c = 0; c < rows->fieldCount(); ++c) {
            m_fields.push_back(rows->field(c));
            columnOf.push_back(c);
        }
        endResetModel();
    } else {
        QStringList missing;
        for (const data::FieldInfo &field : m_fields) {
            const int c = rows->fieldIndex(field.name);
            if (c < 0)
                missing.append(field.name);
            columnOf.push_back(c);
        }
        // Comparing counts also refuses a result that has every expected name plus extra columns.
        if (!missing.isEmpty() || rows->fieldCount() != int(m_fields.size())) {
            QStringList theirs;
            for (int c = 0; c < rows->fieldCount(); ++c)
                theirs.append(rows->field(c).name);
            return QStringLiteral("Sütunlar ilk sonucunkinden farklı (%1).").arg(theirs.join(QStringLiteral(", ")));
        }
    }

    const qint64 added = rows->rowCount();
    // firstRow is the row total before this part, so parts stay sorted by their start, which
    // locate's binary search relies on.
    Part part{database, std::move(rows), std::move(columnOf), m_totalRows};
    const qint64 shownBefore = rowCount();
    // Views see at most INT_MAX rows. With INT_MAX - 1 rows shown and 5 added, only one row is
    // announced, while m_totalRows counts all 5. A result with no rows announces nothing.
    const qint64 shownAfter = std::min<qint64>(m_totalRows + added, std::numeric_limits<int>::max());
    if (shownAfter > shownBefore)
        beginInsertRows({}, int(shownBefore), int(shownAfter - 1));
    m_parts.push_back(std::move(part));
    m_totalRows += added;
    if (shownAfter > shownBefore)
        endInsertRows();
    return {};
}

void CombinedResult::clear()
{
    beginResetModel();
    m_parts.clear();
    m_fields.clear();
    m_totalRows = 0;
    endResetModel();
}

CombinedResult::Location CombinedResult::locate(qint64 row) const
{
    // The last part that starts at or before the row.
    auto it =
        std::upper_bound(m_parts.begin(), m_parts.end(), row, [](qint64 r, const Part &p) { return r < p.firstRow; });
    if (it == m_parts.begin() || row < 0 || row >= m_totalRows)
        return {};
    --it;
    // Parts without rows share their start with the next one; skip to the one holding it.
    while (row - it->firstRow >= it->rows->rowCount())
        ++it;
    return {&it->database, it->rows.get(), row - it->firstRow, &it->columnOf};
}

int CombinedResult::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::min<qint64>(m_totalRows, std::numeric_limits<int>::max()));
}

int CombinedResult::columnCount(const QModelIndex &parent) const
{
    // There are no columns at all until a first result sets the fields. After that there is one
    // column per field plus the database column.
    return parent.isValid() || m_fields.empty() ? 0 : int(m_fields.size()) + 1;
}

QVariant CombinedResult::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    const Location at = locate(index.row());
    if (!at.rows)
        return {};
    // Column 0 gives the part's database name, for the display and edit roles only.
    if (index.column() == 0)
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(*at.database) : QVariant();
    // Combined value column c reads the part's column columnOf[c - 1], so a part whose columns
    // come in another order still lines up.
    const int column = (*at.columnOf)[std::size_t(index.column() - 1)];
    const FieldType type = at.rows->field(column).type;
    switch (role) {
    case Qt::DisplayRole:
        if (type == FieldType::DateTime && !at.rows->isNull(at.row, column)) {
            const QDateTime value = at.rows->asDateTime(at.row, column);
            // A value at exactly midnight shows only dd.MM.yyyy; any other time also shows
            // hh:mm:ss.
            return value.time() == QTime(0, 0) ? value.toString(QStringLiteral("dd.MM.yyyy"))
                                               : value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        }
        return at.rows->asText(at.row, column);
    case Qt::EditRole:
        // The edit role gives the result's own text, without the date formatting used for display.
        return at.rows->asText(at.row, column);
    case Qt::TextAlignmentRole: {
        const bool number = type == FieldType::Integer || type == FieldType::Float || type == FieldType::Decimal;
        // Integer, float and decimal values are right-aligned; everything else is left-aligned.
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant CombinedResult::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    // Section 0 is titled VERITABANI; section s shows the name of field s - 1.
    return section == 0 ? kDatabaseColumn : m_fields[std::size_t(section - 1)].name;
}

} // namespace yorsabat::run

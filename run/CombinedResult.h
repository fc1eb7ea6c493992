#pragma once

#include "data/ResultSet.h"

#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <vector>

namespace yorsabat::run {

// The rows of one query run in many databases, side by side in one table
// whose first column "VERITABANI" names each row's database. The first result
// taken sets the columns; a later one must have the same column names (in any
// order and letter case), or it is refused. Rows are read from the stored
// results as the view paints them; nothing is copied.
class CombinedResult : public QAbstractTableModel
{
    Q_OBJECT
public:
    static inline const QString kDatabaseColumn = QStringLiteral("VERITABANI");

    explicit CombinedResult(QObject *parent = nullptr);
    ~CombinedResult() override;

    // Takes one database's result; its rows appear at the end. Returns an
    // empty text, or why the result was refused (it is then dropped).
    QString add(const QString &database, std::unique_ptr<data::ResultSet> rows);
    void clear();

    qint64 totalRows() const { return m_totalRows; }
    int databaseCount() const { return int(m_parts.size()); }
    // The result's own columns, without the database column.
    const std::vector<data::FieldInfo> &fields() const { return m_fields; }

    // Where a row's values are: its database, its result and the row in it;
    // a value column c (without the database column) is
    // part.rows->...(part.row, part.columnOf[c]).
    struct Location
    {
        const QString *database = nullptr;
        const data::ResultSet *rows = nullptr;
        std::int64_t row = 0;
        const std::vector<int> *columnOf = nullptr;
    };
    Location locate(qint64 row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Part
    {
        QString database;
        std::unique_ptr<data::ResultSet> rows;
        std::vector<int> columnOf; // the part's column of each combined column
        qint64 firstRow = 0;
    };

    std::vector<data::FieldInfo> m_fields;
    std::vector<Part> m_parts;
    qint64 m_totalRows = 0;
};

} // namespace yorsabat::run

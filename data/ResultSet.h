#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace yorsabat::data {

struct ColumnStorage; // one column's stored values (ColumnStorage.h)

// The kind a column's values are stored and read as.
enum class FieldType {
    Text,     // char, varchar, nchar, nvarchar, text, uniqueidentifier, anything unknown
    Integer,  // tinyint, smallint, int, bigint, bit
    Float,    // real, float
    Decimal,  // decimal, numeric, money: exact, kept to the declared scale
    DateTime, // datetime, datetime2, smalldatetime, date, time: a naive local date-time
};

struct FieldInfo
{
    QString name;
    FieldType type = FieldType::Text;
    int precision = 0; // decimals: declared precision
    int scale = 0;     // decimals: declared scale
    int size = 0;      // texts: declared length in characters (0 when unknown or max)
    int odbcType = 0;  // the driver's SQL type code (sqltype::bit, ... in SqlTypes.h); 0 when not known
    // The table and column the values come from, where the server's result
    // metadata names them (many servers and drivers do not: then empty).
    QString baseTable = {};
    QString baseColumn = {};
};

// One result of a statement, held wholly in memory, column by column.
// Values are stored compactly (no heap object per cell): numbers in flat
// arrays, texts in one buffer per column, NULLs in a bitmap.
//
// Reading follows the data-access conventions the tool relies on: any value
// reads as text; numbers read as floating-point numbers and integers; a text of
// digits reads as an integer; a value that cannot be read as asked raises
// yorsabat::Error. NULL reads as the empty text, 0, or an invalid QDateTime.
class ResultSet
{
public:
    explicit ResultSet(std::vector<FieldInfo> fields);
    ~ResultSet();
    ResultSet(const ResultSet &) = delete;
    ResultSet &operator=(const ResultSet &) = delete;

    int fieldCount() const;
    const FieldInfo &field(int column) const;
    // Index of the field with that name, compared case-insensitively; -1 when none.
    int fieldIndex(QStringView name) const;

    std::int64_t rowCount() const;

    bool isNull(std::int64_t row, int column) const;
    // Text forms, with "." as the decimal point whatever the locale: integers
    // as digits; decimals exact, without trailing fractional zeros ("12.5",
    // "1500"); floats in the shortest form that reads back the same;
    // date-times "yyyy-MM-dd hh:mm:ss", with ".zzz" only when the
    // milliseconds are not zero. A row or column outside the result raises.
    QString asText(std::int64_t row, int column) const;
    double asFloat(std::int64_t row, int column) const;
    std::int64_t asInteger(std::int64_t row, int column) const;
    QDateTime asDateTime(std::int64_t row, int column) const; // in Qt::UTC: a naive wall time

    // Building, column by column: every append adds the next row's value of
    // that column. The row count is the length of the shortest column.
    void appendNull(int column);
    void appendInteger(int column, std::int64_t value);
    void appendFloat(int column, double value);
    void appendDecimal(int column, QStringView exactText); // e.g. "-12345678.910000000"
    void appendDecimal(int column, QLatin1StringView exactText);
    void appendText(int column, QStringView text);
    void appendDateTime(int column, const QDateTime &value);

    // A value as its kind holds it: null QVariant for NULL, qlonglong,
    // double, QDateTime, or QString for texts and (exact) decimals.
    QVariant value(std::int64_t row, int column) const;

    // Row edits, as written back to the row's table: one value per field, in
    // the form value() gives. The values read so far stay where they are; a
    // changed or added row is stored behind them.
    void replaceRow(std::int64_t row, const QList<QVariant> &values);
    void insertRow(std::int64_t row, const QList<QVariant> &values); // before row; rowCount(): at the end
    void removeRow(std::int64_t row);

    // Bytes held by the stored values, for the benchmarks.
    std::size_t storageBytes() const;

    // The database that was current on the connection when the rows were
    // read; empty when not known (a result built elsewhere).
    const QString &database() const { return m_database; }
    void setDatabase(const QString &database) { m_database = database; }

private:
    std::int64_t storedRowCount() const;
    std::int64_t stored(std::int64_t row) const; // where a row's values are stored; -1: no such row
    bool nullAt(std::int64_t stored, int column) const;
    QString textAt(std::int64_t stored, int column) const;
    double floatAt(std::int64_t stored, int column) const;
    std::int64_t integerAt(std::int64_t stored, int column) const;
    QDateTime dateTimeAt(std::int64_t stored, int column) const;
    std::int64_t appendRow(const QList<QVariant> &values);
    void beginEditing();

    // Once a row was edited: the stored row behind each row, in order.
    bool m_edited = false;
    std::vector<std::int64_t> m_order;
    std::vector<FieldInfo> m_fields;
    std::vector<std::unique_ptr<ColumnStorage>> m_columns;
    QString m_database;
};

// Told on the reading thread after each block of rows was added to a result
// still being read, so that its rows can be passed on before the last one
// arrives. It must not raise; the result is not to be kept beyond the call.
using RowsRead = std::function<void(const ResultSet &rows)>;

} // namespace yorsabat::data

#include "data/OdbcBatch.h"

#include "data/Odbc.h"
#include "data/SqlTypes.h"
#include "core/Error.h"

#include <QDate>
#include <QTime>

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <optional>
#include <vector>

namespace yorsabat::data {

namespace {

constexpr SQLSMALLINT kSqlSsTime2 = -154;            // SQL Server's time(n)
constexpr SQLULEN kBlockRows = 512;                  // rows per SQLFetchScroll

// The canceller of the batch this thread is running, if any.
thread_local OdbcCanceller *t_canceller = nullptr;

// A call that waits for the server, made where a Cancel may reach it.
template <typename Call> SQLRETURN waiting(Call &&call, bool sends = false)
{
    return t_canceller ? t_canceller->during(std::forward<Call>(call), sends) : call();
}
constexpr SQLULEN kMaxBoundChars = 4000;             // longer texts are read in pieces
constexpr std::size_t kMaxBlockBytes = 16u << 20;    // cap on one block's buffers
constexpr SQLLEN kPieceChars = 16384;                // piece size for long values

enum class Binding { Int64, Double, DecimalText, Text, Timestamp, TimeText, Long };

struct ColumnReader
{
    Binding binding = Binding::Long;
    bool bound = false;
    SQLLEN elementBytes = 0;
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
};

SQLSMALLINT cTypeOf(Binding b)
{
    switch (b) {
    case Binding::Int64: return SQL_C_SBIGINT;
    case Binding::Double: return SQL_C_DOUBLE;
    case Binding::Timestamp: return SQL_C_TYPE_TIMESTAMP;
    case Binding::DecimalText: return SQL_C_CHAR; // digits only: no character set conversion
    default: return SQL_C_WCHAR;
    }
}

static_assert(sqltype::bit == SQL_BIT && sqltype::tinyInt == SQL_TINYINT && sqltype::smallInt == SQL_SMALLINT
              && sqltype::integer == SQL_INTEGER && sqltype::bigInt == SQL_BIGINT);
static_assert(sqltype::decimal == SQL_DECIMAL && sqltype::numeric == SQL_NUMERIC
              && sqltype::doublePrecision == SQL_DOUBLE);
static_assert(sqltype::date == SQL_TYPE_DATE && sqltype::dateTime == SQL_TYPE_TIMESTAMP
              && sqltype::nvarchar == SQL_WVARCHAR);
static_assert(sqltype::binary == SQL_BINARY && sqltype::varBinary == SQL_VARBINARY
              && sqltype::longVarBinary == SQL_LONGVARBINARY);

// The field kind and the way of reading a column of that SQL type.
void classify(SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, FieldInfo &field, ColumnReader &reader)
{
    field.odbcType = sqlType;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        field.type = FieldType::Integer;
        reader.binding = Binding::Int64;
        reader.elementBytes = sizeof(std::int64_t);
        return;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        field.type = FieldType::Float;
        reader.binding = Binding::Double;
        reader.elementBytes = sizeof(double);
        return;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        field.type = FieldType::Decimal;
        field.precision = int(columnSize);
        field.scale = decimalDigits;
        reader.binding = Binding::DecimalText;
        // sign, leading zero, point and terminator around the digits
        reader.elementBytes = SQLLEN(std::min<SQLULEN>(columnSize, 100) + 5);
        return;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP:
        field.type = FieldType::DateTime;
        reader.binding = Binding::Timestamp;
        reader.elementBytes = sizeof(SQL_TIMESTAMP_STRUCT);
        return;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSqlSsTime2:
        field.type = FieldType::DateTime;
        reader.binding = Binding::TimeText;
        reader.elementBytes = 40 * sizeof(SQLWCHAR);
        return;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GUID:
        field.type = FieldType::Text;
        if (sqlType == SQL_GUID)
            columnSize = 36;
        if (columnSize > 0 && columnSize <= kMaxBoundChars) {
            field.size = int(columnSize);
            reader.binding = Binding::Text;
            // A UTF-16 value never has more code units than the declared length.
            reader.elementBytes = SQLLEN((columnSize + 1) * sizeof(SQLWCHAR));
            return;
        }
        reader.binding = Binding::Long;
        return;
    default:
        // (n)varchar(max), text, xml, binary, sql_variant and anything else: read as text in pieces.
        field.type = FieldType::Text;
        reader.binding = Binding::Long;
        return;
    }
}

QTime parseTime(QStringView text, bool &ok)
{
    // "hh:mm:ss" with an optional fraction of up to seven digits.
    ok = false;
    text = text.trimmed();
    if (text.size() < 8 || text[2] != u':' || text[5] != u':')
        return {};
    bool a = false, b = false, c = false;
    const int h = text.mid(0, 2).toInt(&a), m = text.mid(3, 2).toInt(&b), s = text.mid(6, 2).toInt(&c);
    if (!a || !b || !c)
        return {};
    int ms = 0;
    if (text.size() > 8) {
        if (text[8] != u'.')
            return {};
        QStringView frac = text.mid(9, 3);
        for (int i = 0; i < 3; ++i)
            ms = ms * 10 + (i < frac.size() ? frac[i].digitValue() : 0);
    }
    QTime t(h, m, s, ms);
    ok = t.isValid();
    return t;
}

// Reads one result into a ResultSet: bound column arrays fetched in blocks;
// columns from the first long one on are read with SQLGetData, row by row.
class ResultReader
{
public:
    // onInfo: called after a fetch that returned SQL_SUCCESS_WITH_INFO.
    // rowsRead: told after each block appended.
    ResultReader(SQLHSTMT stmt, std::function<void()> onInfo, RowsRead rowsRead = {})
        : m_stmt(stmt), m_onInfo(std::move(onInfo)), m_rowsRead(std::move(rowsRead))
    {
    }
    ~ResultReader() { unbind(); }

    std::unique_ptr<ResultSet> read(SQLSMALLINT columnCount);

private:
    void describe(SQLSMALLINT columnCount, std::vector<FieldInfo> &fields);
    QString attributeText(SQLUSMALLINT column, SQLUSMALLINT attribute);
    void appendBound(ResultSet &rs, int column, SQLULEN rows);
    void appendFetched(ResultSet &rs, int column, const char *element, SQLLEN indicator);
    void appendLong(ResultSet &rs, int column);
    void unbind();

    SQLHSTMT m_stmt;
    std::function<void()> m_onInfo;
    RowsRead m_rowsRead;
    std::vector<ColumnReader> m_readers;
    bool m_bound = false;
    std::vector<SQLWCHAR> m_piece;
};

QString ResultReader::attributeText(SQLUSMALLINT column, SQLUSMALLINT attribute)
{
    SQLWCHAR text[260];
    SQLSMALLINT bytes = 0;
    if (!odbcSucceeded(SQLColAttributeW(m_stmt, column, attribute, text, SQLSMALLINT(sizeof text), &bytes, nullptr)))
        return {};
    const qsizetype chars = std::min<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(text)) - 1);
    return odbcView(text, std::max<qsizetype>(0, chars)).toString();
}

void ResultReader::describe(SQLSMALLINT columnCount, std::vector<FieldInfo> &fields)
{
    std::vector<SQLWCHAR> name(256);
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(columnCount); ++i) {
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN rc = SQLDescribeColW(m_stmt, i, name.data(), SQLSMALLINT(name.size()), &nameLength, &sqlType, &size, &digits, &nullable);
        if (odbcSucceeded(rc) && nameLength >= SQLSMALLINT(name.size())) {
            name.resize(std::size_t(nameLength) + 1);
            rc = SQLDescribeColW(m_stmt, i, name.data(), SQLSMALLINT(name.size()), &nameLength, &sqlType, &size, &digits, &nullable);
        }
        odbcCheck(rc, SQL_HANDLE_STMT, m_stmt, "SQLDescribeCol");
        FieldInfo f;
        f.name = odbcView(name.data(), nameLength).toString();
        ColumnReader r;
        classify(sqlType, size, digits, f, r);
        // Where the driver knows them (no round trip): the column's own table and name.
        f.baseTable = attributeText(i, SQL_DESC_BASE_TABLE_NAME);
        if (!f.baseTable.isEmpty())
            f.baseColumn = attributeText(i, SQL_DESC_BASE_COLUMN_NAME);
        fields.push_back(std::move(f));
        m_readers.push_back(std::move(r));
    }
}

std::unique_ptr<ResultSet> ResultReader::read(SQLSMALLINT columnCount)
{
    std::vector<FieldInfo> fields;
    describe(columnCount, fields);
    auto rs = std::make_unique<ResultSet>(std::move(fields));

    // Columns before the first long one are bound; SQLGetData reads the rest,
    // which ODBC allows only one row at a time.
    std::size_t firstLong = m_readers.size();
    for (std::size_t i = 0; i < m_readers.size(); ++i)
        if (m_readers[i].binding == Binding::Long) {
            firstLong = i;
            break;
        }
    std::size_t rowBytes = 0;
    for (std::size_t i = 0; i < firstLong; ++i)
        rowBytes += std::size_t(m_readers[i].elementBytes) + sizeof(SQLLEN);
    SQLULEN blockRows = firstLong < m_readers.size() ? 1 : kBlockRows;
    if (rowBytes > 0)
        blockRows = std::max<SQLULEN>(1, std::min<SQLULEN>(blockRows, kMaxBlockBytes / rowBytes));

    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(blockRows);
    m_bound = true;
    odbcCheck(SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
              SQL_HANDLE_STMT, m_stmt, "SQLSetStmtAttr");
    odbcCheck(SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(blockRows), 0),
              SQL_HANDLE_STMT, m_stmt, "SQLSetStmtAttr");
    odbcCheck(SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, m_stmt, "SQLSetStmtAttr");
    odbcCheck(SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, m_stmt, "SQLSetStmtAttr");
    for (std::size_t i = 0; i < firstLong; ++i) {
        ColumnReader &r = m_readers[i];
        r.bound = true;
        r.data.resize(std::size_t(r.elementBytes) * blockRows);
        r.indicators.resize(blockRows);
        odbcCheck(SQLBindCol(m_stmt, SQLUSMALLINT(i + 1), cTypeOf(r.binding), r.data.data(), r.elementBytes, r.indicators.data()),
                  SQL_HANDLE_STMT, m_stmt, "SQLBindCol");
    }
    for (std::size_t i = firstLong; i < m_readers.size(); ++i) {
        ColumnReader &r = m_readers[i];
        if (r.binding != Binding::Long) {
            r.data.resize(std::size_t(r.elementBytes));
            r.indicators.resize(1);
        }
    }

    for (;;) {
        fetched = 0;
        const SQLRETURN rc = waiting([&] { return SQLFetchScroll(m_stmt, SQL_FETCH_NEXT, 0); });
        if (rc == SQL_NO_DATA) {
            // Messages that follow the rows come with the end of data.
            if (m_onInfo)
                m_onInfo();
            break;
        }
        odbcCheck(rc, SQL_HANDLE_STMT, m_stmt, "SQLFetchScroll");
        // The driver may read a message that follows the last rows while
        // filling the block, and say so only in the diagnostics.
        if (m_onInfo)
            m_onInfo();
        for (SQLULEN row = 0; row < fetched; ++row)
            if (status[row] == SQL_ROW_ERROR)
                throw odbcError(odbcDiagnostics(SQL_HANDLE_STMT, m_stmt), QStringLiteral("A row could not be read"));
        for (std::size_t i = 0; i < firstLong; ++i)
            appendBound(*rs, int(i), fetched);
        for (std::size_t i = firstLong; i < m_readers.size(); ++i) {
            ColumnReader &r = m_readers[i];
            if (r.binding == Binding::Long) {
                appendLong(*rs, int(i));
                continue;
            }
            const SQLRETURN g = waiting([&] {
                return SQLGetData(m_stmt, SQLUSMALLINT(i + 1), cTypeOf(r.binding), r.data.data(), r.elementBytes,
                                  r.indicators.data());
            });
            odbcCheck(g, SQL_HANDLE_STMT, m_stmt, "SQLGetData");
            appendFetched(*rs, int(i), r.data.data(), r.indicators[0]);
        }
        if (m_rowsRead)
            m_rowsRead(*rs);
    }
    unbind();
    return rs;
}

void ResultReader::appendBound(ResultSet &rs, int column, SQLULEN rows)
{
    const ColumnReader &r = m_readers[std::size_t(column)];
    const char *data = r.data.data();
    // The common kinds in tight loops; the rest value by value.
    switch (r.binding) {
    case Binding::Int64:
        for (SQLULEN row = 0; row < rows; ++row) {
            if (r.indicators[row] == SQL_NULL_DATA) {
                rs.appendNull(column);
                continue;
            }
            std::int64_t v;
            std::memcpy(&v, data + sizeof v * row, sizeof v);
            rs.appendInteger(column, v);
        }
        return;
    case Binding::DecimalText:
        for (SQLULEN row = 0; row < rows; ++row) {
            const SQLLEN indicator = r.indicators[row];
            if (indicator >= 0 && indicator < r.elementBytes)
                rs.appendDecimal(column, QLatin1StringView(data + std::size_t(r.elementBytes) * row, qsizetype(indicator)));
            else
                appendFetched(rs, column, data + std::size_t(r.elementBytes) * row, indicator);
        }
        return;
    default:
        for (SQLULEN row = 0; row < rows; ++row)
            appendFetched(rs, column, data + std::size_t(r.elementBytes) * row, r.indicators[row]);
        return;
    }
}

void ResultReader::appendFetched(ResultSet &rs, int column, const char *element, SQLLEN indicator)
{
    if (indicator == SQL_NULL_DATA) {
        rs.appendNull(column);
        return;
    }
    const ColumnReader &r = m_readers[std::size_t(column)];
    auto text = [&]() {
        const SQLLEN capacity = r.elementBytes - SQLLEN(sizeof(SQLWCHAR));
        if (indicator < 0 || indicator > capacity)
            throw Error(QStringLiteral("The value of field '%1' is longer than its declared size").arg(rs.field(column).name));
        return odbcView(reinterpret_cast<const SQLWCHAR *>(element), qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR)));
    };
    switch (r.binding) {
    case Binding::Int64: {
        std::int64_t v;
        std::memcpy(&v, element, sizeof v);
        rs.appendInteger(column, v);
        return;
    }
    case Binding::Double: {
        double v;
        std::memcpy(&v, element, sizeof v);
        rs.appendFloat(column, v);
        return;
    }
    case Binding::DecimalText: {
        if (indicator < 0 || indicator >= r.elementBytes)
            throw Error(QStringLiteral("The value of field '%1' is longer than its declared size").arg(rs.field(column).name));
        rs.appendDecimal(column, QLatin1StringView(element, qsizetype(indicator)));
        return;
    }
    case Binding::Text:
        rs.appendText(column, text());
        return;
    case Binding::Timestamp: {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, element, sizeof ts);
        const QDate date(ts.year, ts.month, ts.day);
        const QTime time(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000));
        if (!date.isValid() || !time.isValid())
            throw Error(QStringLiteral("Field '%1' holds an invalid date").arg(rs.field(column).name));
        rs.appendDateTime(column, QDateTime(date, time, Qt::UTC));
        return;
    }
    case Binding::TimeText: {
        bool ok = false;
        const QStringView value = text();
        const QTime time = parseTime(value, ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid time (field %2)").arg(value, rs.field(column).name));
        // A time of day alone stands on SQL Server's base date.
        rs.appendDateTime(column, QDateTime(QDate(1900, 1, 1), time, Qt::UTC));
        return;
    }
    case Binding::Long:
        break;
    }
}

void ResultReader::appendLong(ResultSet &rs, int column)
{
    if (m_piece.empty())
        m_piece.resize(std::size_t(kPieceChars) + 1);
    const SQLLEN capacityBytes = SQLLEN(m_piece.size() * sizeof(SQLWCHAR));
    const qsizetype pieceChars = qsizetype(m_piece.size()) - 1;
    QString value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = waiting([&] {
            return SQLGetData(m_stmt, SQLUSMALLINT(column + 1), SQL_C_WCHAR, m_piece.data(), capacityBytes, &indicator);
        });
        if (rc == SQL_NO_DATA)
            break;
        odbcCheck(rc, SQL_HANDLE_STMT, m_stmt, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            rs.appendNull(column);
            return;
        }
        // A full piece leaves the rest for the next call; the last one is shorter.
        qsizetype chars = pieceChars;
        if (indicator != SQL_NO_TOTAL)
            chars = std::min<qsizetype>(chars, qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR)));
        value.append(reinterpret_cast<const QChar *>(m_piece.data()), chars);
        if (rc == SQL_SUCCESS)
            break;
    }
    rs.appendText(column, value);
}

void ResultReader::unbind()
{
    if (!m_bound)
        return;
    m_bound = false;
    SQLFreeStmt(m_stmt, SQL_UNBIND);
    SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
}

// Reads a result's remaining rows without keeping them, so that the next
// SQLMoreResults starts at a clean boundary.
void drainRows(SQLHSTMT stmt, std::optional<Error> &firstError, const std::function<void()> &onInfo)
{
    for (;;) {
        const SQLRETURN rc = waiting([&] { return SQLFetch(stmt); });
        if (rc == SQL_NO_DATA) {
            if (onInfo)
                onInfo();
            return;
        }
        if (rc == SQL_SUCCESS_WITH_INFO && onInfo)
            onInfo();
        if (!odbcSucceeded(rc)) {
            if (!firstError)
                firstError = odbcError(odbcDiagnostics(SQL_HANDLE_STMT, stmt), QStringLiteral("Reading a result failed"));
            return;
        }
    }
}

// The buffers of bound parameters; they must stay put until the batch has run.
struct BoundParameter
{
    std::vector<char> data;
    SQLLEN indicator = 0;

    void store(const void *bytes, std::size_t n)
    {
        data.assign(static_cast<const char *>(bytes), static_cast<const char *>(bytes) + n);
        data.resize(std::max<std::size_t>(n, 2) + 2, '\0'); // room for a terminator
        indicator = SQLLEN(n);
    }
};

// How a parameter's value travels: the C type of its buffer, the SQL type,
// the column size and the decimal digits.
struct ParameterShape
{
    SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR, digits = 0;
    SQLULEN size = 1;
};

// Exact: the digits go as text and the driver makes the decimal of them.
ParameterShape storeDecimal(const QVariant &value, BoundParameter &b)
{
    const QByteArray text = value.toString().toLatin1();
    const qsizetype point = text.indexOf('.');
    qsizetype digitCount = 0;
    for (char c : text)
        digitCount += (c >= '0' && c <= '9') ? 1 : 0;
    b.store(text.constData(), std::size_t(text.size()));
    ParameterShape shape{SQL_C_CHAR, SQL_DECIMAL, 0, 1};
    shape.digits = SQLSMALLINT(point < 0 ? 0 : text.size() - point - 1);
    shape.size = SQLULEN(std::clamp<qsizetype>(digitCount, std::max<qsizetype>(1, shape.digits), 38));
    return shape;
}

// A date alone for a date column, else a date-time to the millisecond.
ParameterShape storeDateTime(const Parameter &p, BoundParameter &b)
{
    const QDateTime dt = p.value.toDateTime();
    if (p.odbcType == SQL_TYPE_DATE) {
        SQL_DATE_STRUCT day{};
        day.year = SQLSMALLINT(dt.date().year());
        day.month = SQLUSMALLINT(dt.date().month());
        day.day = SQLUSMALLINT(dt.date().day());
        b.store(&day, sizeof day);
        return {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 10};
    }
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = SQLSMALLINT(dt.date().year());
    ts.month = SQLUSMALLINT(dt.date().month());
    ts.day = SQLUSMALLINT(dt.date().day());
    ts.hour = SQLUSMALLINT(dt.time().hour());
    ts.minute = SQLUSMALLINT(dt.time().minute());
    ts.second = SQLUSMALLINT(dt.time().second());
    ts.fraction = SQLUINTEGER(dt.time().msec()) * 1000000u;
    b.store(&ts, sizeof ts);
    return {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 3, 23};
}

// Parameter `number` (from 1) into its buffer.
ParameterShape storeValue(const Parameter &p, qsizetype number, BoundParameter &b)
{
    if (p.value.isNull()) {
        // NULL travels as an nvarchar, which the server converts to the column's type.
        b.store("", 0);
        b.indicator = SQL_NULL_DATA;
        return {};
    }
    switch (p.type) {
    case FieldType::Integer: {
        bool ok = false;
        const std::int64_t v = p.value.toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("Parameter %1 is not an integer").arg(number));
        b.store(&v, sizeof v);
        return {SQL_C_SBIGINT, SQL_BIGINT, 0, 19};
    }
    case FieldType::Float: {
        const double v = p.value.toDouble();
        b.store(&v, sizeof v);
        return {SQL_C_DOUBLE, SQL_DOUBLE, 0, 15};
    }
    case FieldType::Decimal:
        return storeDecimal(p.value, b);
    case FieldType::DateTime:
        return storeDateTime(p, b);
    case FieldType::Text:
        break;
    }
    const QString text = p.value.toString();
    b.store(text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    ParameterShape shape;
    shape.size = SQLULEN(std::max<qsizetype>(1, text.size()));
    if (text.size() > 4000)
        shape.sqlType = SQL_WLONGVARCHAR;
    return shape;
}

void bindParameters(SQLHSTMT h, const Parameters &parameters, std::vector<BoundParameter> &bound)
{
    bound.resize(std::size_t(parameters.size()));
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        BoundParameter &b = bound[std::size_t(i)];
        const ParameterShape shape = storeValue(parameters[i], i + 1, b);
        odbcCheck(SQLBindParameter(h, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, shape.cType, shape.sqlType, shape.size,
                                   shape.digits, b.data.data(), SQLLEN(b.data.size()), &b.indicator),
                  SQL_HANDLE_STMT, h, "SQLBindParameter");
    }
}

} // namespace

bool OdbcCanceller::attach(SQLHSTMT statement)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statement = statement;
    return !m_requested;
}

void OdbcCanceller::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statement = nullptr;
}

void OdbcCanceller::cancel()
{
    // A request takes far less than this to write; the cancel comes after it.
    constexpr auto kRequestWritten = std::chrono::milliseconds(50);
    for (;;) {
        // Under the lock, so the handle cannot be freed, nor the call left,
        // while the driver cancels.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requested = true;
        if (!m_statement || !m_inCall)
            return;
        const auto since = m_sendStarted ? std::chrono::steady_clock::now() - *m_sendStarted : kRequestWritten;
        if (since >= kRequestWritten) {
            SQLCancel(m_statement);
            return;
        }
        lock.unlock();
        std::this_thread::sleep_for(kRequestWritten - since);
    }
}

void OdbcCanceller::enterCall(bool sends)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_requested)
        throw cancelledError();
    m_inCall = true;
    m_sendStarted.reset();
    if (sends)
        m_sendStarted = std::chrono::steady_clock::now();
}

void OdbcCanceller::leaveCall()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inCall = false;
}

bool OdbcCanceller::requested() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

void OdbcCanceller::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested = false;
}

namespace {

// Holds the statement handle in the canceller for as long as it is in use.
class CancelScope
{
public:
    CancelScope(OdbcCanceller *canceller, SQLHSTMT statement) : m_canceller(canceller)
    {
        if (m_canceller && !m_canceller->attach(statement))
            throw cancelledError();
        t_canceller = m_canceller;
    }
    ~CancelScope()
    {
        t_canceller = nullptr;
        if (m_canceller)
            m_canceller->detach();
    }
    CancelScope(const CancelScope &) = delete;
    CancelScope &operator=(const CancelScope &) = delete;

private:
    OdbcCanceller *m_canceller;
};

// One batch's walk through its results: the rows kept, the server's
// messages and row counts noted in the order they came, the first error
// remembered.
class BatchWalk
{
public:
    BatchWalk(OdbcConnection &connection, SQLHSTMT statement, bool keepFirstRows, const OdbcBatchOptions &options)
        : m_connection(connection), m_h(statement), m_keepFirstRows(keepFirstRows), m_options(options)
    {
    }
    BatchWalk(const BatchWalk &) = delete;
    BatchWalk &operator=(const BatchWalk &) = delete;

    // Sends the batch and walks through every result; true when it was read to its end.
    bool run(const QString &sql);

    std::unique_ptr<ResultSet> kept;
    std::optional<Error> firstError;

private:
    // The diagnostics of the last call, each with the database current when it was read.
    void keepMessages(const QList<OdbcDiagnostic> &records);
    void keepInfo() { keepMessages(odbcDiagnostics(SQL_HANDLE_STMT, m_h)); }
    void keepRowCount(bool returned);
    // Notes the first error; true when the driver says the call was out of sequence.
    bool noteError(const QString &fallback);
    // The current result: its rows kept or drained, its row count noted.
    void readResult();

    OdbcConnection &m_connection;
    SQLHSTMT m_h;
    bool m_keepFirstRows;
    const OdbcBatchOptions &m_options;
    const std::function<void()> m_onInfo = [this] { keepInfo(); };
};

bool BatchWalk::run(const QString &sql)
{
    SQLRETURN rc = waiting([&] { return SQLExecDirectW(m_h, odbcText(sql), SQLINTEGER(sql.size())); }, true);
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
        noteError(QStringLiteral("The statement failed"));
    else
        keepInfo();
    // An error in one statement does not stop the batch: walk through every
    // result so that the rest runs and the connection is left idle.
    int consecutiveErrors = rc == SQL_ERROR ? 1 : 0;
    for (;;) {
        if (odbcSucceeded(rc))
            readResult();
        else if (rc == SQL_ERROR && m_connection.isDead())
            return false;
        rc = waiting([&] { return SQLMoreResults(m_h); });
        if (rc == SQL_NO_DATA) {
            keepInfo(); // messages after the last result
            return true;
        }
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
            const bool outOfSequence = noteError(QStringLiteral("A statement of the batch failed"));
            // A driver that cannot move on any more keeps failing: stop then.
            if (outOfSequence || rc == SQL_INVALID_HANDLE || ++consecutiveErrors > 10000 || m_connection.isDead())
                return false;
        } else {
            keepInfo();
            consecutiveErrors = 0;
        }
    }
}

void BatchWalk::keepMessages(const QList<OdbcDiagnostic> &records)
{
    if (!m_options.messages || records.isEmpty())
        return;
    const QString database = m_connection.currentCatalog();
    for (const OdbcDiagnostic &d : records) {
        ServerMessage m;
        m.kind = d.state.startsWith(QLatin1StringView("01")) ? ServerMessage::Kind::Info : ServerMessage::Kind::Error;
        m.database = database;
        m.text = d.message;
        m.state = d.state;
        m.native = int(d.native);
        m_options.messages->append(std::move(m));
    }
}

void BatchWalk::keepRowCount(bool returned)
{
    if (!m_options.messages)
        return;
    SQLLEN rows = -1;
    if (!odbcSucceeded(SQLRowCount(m_h, &rows)) || rows < 0)
        return;
    ServerMessage m;
    m.kind = ServerMessage::Kind::RowCount;
    m.database = m_connection.currentCatalog();
    m.rows = rows;
    m.returned = returned;
    m_options.messages->append(std::move(m));
}

bool BatchWalk::noteError(const QString &fallback)
{
    const QList<OdbcDiagnostic> records = odbcDiagnostics(SQL_HANDLE_STMT, m_h);
    keepMessages(records);
    if (!firstError)
        firstError = odbcError(records, fallback);
    for (const OdbcDiagnostic &d : records)
        if (d.state == QLatin1StringView("HY010"))
            return true;
    return false;
}

void BatchWalk::readResult()
{
    SQLSMALLINT columns = 0;
    if (!odbcSucceeded(SQLNumResultCols(m_h, &columns)))
        columns = 0;
    if (columns > 0) {
        if (m_options.everyResult || (m_keepFirstRows && !kept)) {
            try {
                kept = ResultReader(m_h, m_onInfo, m_options.rowsRead).read(columns);
                kept->setDatabase(m_connection.currentCatalog());
                if (m_options.everyResult)
                    m_options.everyResult->push_back(std::move(kept));
            } catch (const Error &e) {
                if (!firstError)
                    firstError = e;
                drainRows(m_h, firstError, m_onInfo);
            }
        } else {
            drainRows(m_h, firstError, m_onInfo);
        }
    }
    keepRowCount(columns > 0);
}

} // namespace

std::unique_ptr<ResultSet> odbcRunBatch(OdbcConnection &connection, const QString &sql, bool keepFirstRows,
                                        const OdbcBatchOptions &options)
{
    OdbcHandle stmt(SQL_HANDLE_STMT, connection.handle());
    SQLHSTMT h = stmt.get();
    // The driver's default is no time limit; a statement asks for one when it needs it.
    if (options.timeoutSeconds > 0)
        odbcCheck(SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT,
                                  reinterpret_cast<SQLPOINTER>(SQLULEN(options.timeoutSeconds)), 0),
                  SQL_HANDLE_STMT, h, "SQLSetStmtAttr");
    std::vector<BoundParameter> bound;
    bindParameters(h, options.parameters, bound);
    const CancelScope cancelScope(options.canceller, h);

    BatchWalk walk(connection, h, keepFirstRows, options);
    const bool readToEnd = walk.run(sql);
    if (options.completed)
        *options.completed = readToEnd && !walk.firstError;
    // Whatever the driver made of it, a cancelled batch ends as cancelled.
    if (options.canceller && options.canceller->requested())
        throw cancelledError();
    if (walk.firstError)
        throw *walk.firstError;
    return std::move(walk.kept);
}

} // namespace yorsabat::data

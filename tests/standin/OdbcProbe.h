/*
 * A small ODBC client for tests. The constructor allocates an environment set to ODBC 3 and a
 * connection handle, and connect opens that handle with a driver connection string and keeps its
 * diagnostics. run executes one text as a batch on a fresh statement handle and walks every result
 * with SQLMoreResults, filling an OdbcBatch with columns, text rows, row counts and every
 * diagnostic record along the way. textOf and diagnostics are the shared readers that run uses.
 * connect must succeed before run or currentCatalog is useful, and the destructor frees the
 * handles in reverse order.
 */
#pragma once

// A bare ODBC client over FreeTDS for the stand-in's protocol tests: runs one batch and
// collects every result, row count and message the driver reports.

#include <QList>
#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

namespace yorsabat::testing {

// Filled from SQLDescribeColW: the SQL type code, the column size and the decimal digits, as the
// driver reports them.
struct OdbcColumn
{
    QString name;
    int sqlType = 0;
    qulonglong size = 0;
    int digits = 0;
};

struct OdbcMessage
{
    // The five-character SQLSTATE. `native` is the server's own error number, the key that
    // hasMessage and messageText search by.
    QString state;
    int native = 0;
    QString text;
};

struct OdbcResult
{
    QList<OdbcColumn> columns; // empty: a row count only
    QList<QStringList> rows;   // values as text; a null QString is NULL
    qlonglong rowCount = -1;
};

struct OdbcBatch
{
    bool ok = false; // every step succeeded
    QList<OdbcResult> results;
    QList<OdbcMessage> messages;

    // Both lookups take the first record with that native number. messageText returns an empty
    // string when there is none.
    bool hasMessage(int native) const
    {
        for (const auto &m : messages)
            if (m.native == native)
                return true;
        return false;
    }
    QString messageText(int native) const
    {
        for (const auto &m : messages)
            if (m.native == native)
                return m.text;
        return {};
    }
    // The results that have columns, in order.
    QList<OdbcResult> resultSets() const
    {
        QList<OdbcResult> out;
        for (const auto &r : results)
            if (!r.columns.isEmpty())
                out.append(r);
        return out;
    }
};

class OdbcProbe
{
public:
    // The ODBC version is set on the environment before the connection handle is allocated from
    // it, as ODBC 3 requires.
    OdbcProbe()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    }
    // Disconnect happens only after a successful connect. The connection handle is freed before
    // the environment it came from.
    ~OdbcProbe()
    {
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    // The class owns raw handles, so a copy would free them twice.
    OdbcProbe(const OdbcProbe &) = delete;
    OdbcProbe &operator=(const OdbcProbe &) = delete;

    bool connect(const QString &connectionString)
    {
        // The 5-second login timeout makes an unreachable server fail quickly instead of hanging
        // the test.
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        QByteArray text = connectionString.toUtf8();
        SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
                                        SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        m_connected = SQL_SUCCEEDED(rc);
        // Diagnostics are kept on success too, so tests can inspect informational messages from
        // the login.
        m_connectMessages = diagnostics(SQL_HANDLE_DBC, m_dbc);
        return m_connected;
    }
    QList<OdbcMessage> connectMessages() const { return m_connectMessages; }
    QString connectError() const
    {
        QStringList texts;
        for (const auto &m : m_connectMessages)
            texts.append(m.text);
        return texts.join(QLatin1Char('\n'));
    }

    // Runs text as one batch (SQLExecDirectW) and walks every result with SQLMoreResults.
    OdbcBatch run(const QString &text)
    {
        OdbcBatch batch;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        // The UTF-16 copy must live until SQLExecDirectW returns, and the length passed is in
        // characters.
        std::u16string wide = text.toStdU16String();
        SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(wide.data()), SQLINTEGER(wide.size()));
        batch.ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA; // no data: nothing but statements without counts
        batch.messages += diagnostics(SQL_HANDLE_STMT, stmt);
        if (rc == SQL_NO_DATA) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return batch;
        }
        if (rc == SQL_ERROR) {
            // A failing first statement: later results may still follow.
            rc = SQLMoreResults(stmt);
            batch.messages += diagnostics(SQL_HANDLE_STMT, stmt);
            if (!SQL_SUCCEEDED(rc)) {
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                return batch;
            }
        }
        // Each pass records one result. A result with no columns is a row count only; one with
        // columns is fetched row by row.
        for (;;) {
            OdbcResult result;
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            SQLLEN count = -1;
            SQLRowCount(stmt, &count);
            result.rowCount = count;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR name[256];
                SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                SQLDescribeColW(stmt, c, name, 256, &nameLength, &type, &size, &digits, &nullable);
                result.columns.append(OdbcColumn{
                    QString::fromUtf16(reinterpret_cast<const char16_t *>(name), nameLength), type, size, digits});
            }
            if (columns > 0) {
                while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
                    QStringList row;
                    for (SQLUSMALLINT c = 1; c <= columns; ++c)
                        row.append(textOf(stmt, c));
                    result.rows.append(row);
                }
                // Fetching stops at anything other than success. Any code except SQL_NO_DATA is a
                // fetch failure, which marks the batch failed and records why.
                if (rc != SQL_NO_DATA) {
                    batch.ok = false;
                    batch.messages += diagnostics(SQL_HANDLE_STMT, stmt);
                }
            }
            batch.results.append(result);
            rc = SQLMoreResults(stmt);
            batch.messages += diagnostics(SQL_HANDLE_STMT, stmt);
            if (rc == SQL_NO_DATA)
                break;
            if (rc == SQL_ERROR) {
                batch.ok = false;
                // After a failed statement, the next call may still return later results, so the
                // loop goes on. It stops once that call fails too.
                rc = SQLMoreResults(stmt); // drain what follows an error
                batch.messages += diagnostics(SQL_HANDLE_STMT, stmt);
                if (!SQL_SUCCEEDED(rc))
                    break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return batch;
    }

    QString currentCatalog()
    {
        SQLWCHAR buffer[256];
        SQLINTEGER length = 0;
        if (!SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, buffer, sizeof buffer, &length)))
            return {};
        // The length comes back in bytes. Dividing by the character size gives the count, so a
        // 24-byte "VEZ_001_2024" becomes 12 characters.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length / qsizetype(sizeof(SQLWCHAR)));
    }

    SQLHDBC handle() const { return m_dbc; }

    // Reads a column in pieces of at most 2047 characters, since one unit is left for the
    // terminator. For a 3000-character value, the first call reports 6000 bytes, at least the
    // 4096-byte buffer, so 2047 are appended and the call returns SQL_SUCCESS_WITH_INFO. The
    // second call reports 1906 bytes, so 953 are appended and it returns SQL_SUCCESS, which ends
    // the loop.
    static QString textOf(SQLHSTMT stmt, SQLUSMALLINT column)
    {
        std::u16string value;
        SQLWCHAR buffer[2048];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                return QStringLiteral("<error>");
            if (indicator == SQL_NULL_DATA)
                return QString();
            const qsizetype units = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                                        ? qsizetype(sizeof buffer / sizeof(SQLWCHAR)) - 1
                                        : qsizetype(indicator / SQLLEN(sizeof(SQLWCHAR)));
            value.append(reinterpret_cast<const char16_t *>(buffer), size_t(units));
            if (rc == SQL_SUCCESS)
                break;
        }
        // An empty value becomes a non-null empty string, so only SQL NULL yields a null QString,
        // as OdbcResult::rows expects.
        return QString::fromStdU16String(value).isNull() ? QString(QLatin1String(""))
                                                         : QString::fromStdU16String(value);
    }

    // Records are numbered from 1 and read until SQLGetDiagRecW stops succeeding. Each takes the
    // five SQLSTATE characters and the message by its reported length.
    static QList<OdbcMessage> diagnostics(SQLSMALLINT type, SQLHANDLE handle)
    {
        QList<OdbcMessage> out;
        SQLWCHAR state[6], message[2048];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message, 2048, &length));
             ++i)
            out.append(OdbcMessage{QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5), int(native),
                                   QString::fromUtf16(reinterpret_cast<const char16_t *>(message), length)});
        return out;
    }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
    QList<OdbcMessage> m_connectMessages;
};

} // namespace yorsabat::testing

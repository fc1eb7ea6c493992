// A result streamed from SQLite to the client: column types fixed from the
// first rows (or one survey pass over the whole result), then row by row.
#include "Executor.h"

#include "ColumnTyping.h"
#include "TdsOutput.h"
#include "TdsValues.h"

#include <sqlite3.h>

namespace yorsabat::standin {

using sql::Token;

namespace {

// Fills only the field that matches the column's storage type. For NULL only c.type changes, so a
// reused Cell keeps old i, d or s values that its type marks as unused.
void readCell(sqlite3_stmt *stmt, int col, Cell &c)
{
    c.type = sqlite3_column_type(stmt, col);
    switch (c.type) {
    case SQLITE_INTEGER:
        c.i = sqlite3_column_int64(stmt, col);
        break;
    case SQLITE_FLOAT:
        c.d = sqlite3_column_double(stmt, col);
        break;
    case SQLITE_TEXT: {
        const unsigned char *p = sqlite3_column_text(stmt, col);
        // The text pointer is taken before the byte count. The copy is sized by
        // sqlite3_column_bytes rather than a terminator, so zero bytes inside the value are kept.
        c.s.assign(reinterpret_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
        break;
    }
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(stmt, col);
        c.s.assign(static_cast<const char *>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
        break;
    }
    default:
        break;
    }
}

} // namespace

// Buffers rows ahead to settle column types, writes COLMETADATA, then sends the buffered rows and
// steps the statement for the rest. On any error it sends the error and a DoneError and returns
// false. Otherwise it records the row count and queues a DONE for command.
bool Executor::streamResult(sqlite3_stmt *stmt, int line, std::uint16_t command)
{
    TdsOutput &out = *m_out;
    const int ncol = sqlite3_column_count(stmt);
    std::vector<std::vector<Cell>> ahead;
    bool complete = false;
    int rc = SQLITE_ROW;
    // Estimates the buffered size as 16 bytes per cell plus its text or blob length, so three
    // cells of 10-byte text add 78.
    std::size_t aheadBytes = 0;
    // The limits are checked before each step, so the last row read may push the byte estimate
    // past kLookAheadBytes.
    while (static_cast<int>(ahead.size()) < kLookAheadRows && aheadBytes < kLookAheadBytes) {
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            complete = true;
            break;
        }
        std::vector<Cell> row(static_cast<std::size_t>(ncol));
        for (int c = 0; c < ncol; ++c) {
            readCell(stmt, c, row[static_cast<std::size_t>(c)]);
            aheadBytes += 16 + row[static_cast<std::size_t>(c)].s.size();
        }
        ahead.push_back(std::move(row));
    }
    // An error during look-ahead is reported before any metadata has gone out, with a row count of
    // 0.
    if (complete && rc != SQLITE_DONE) {
        SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), {}, 0, 0);
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }

    std::vector<ColumnType> types(static_cast<std::size_t>(ncol));
    std::vector<const Cell *> column;
    std::vector<int> inferred;
    for (int c = 0; c < ncol; ++c) {
        const char *decl = sqlite3_column_decltype(stmt, c);
        ColumnType t;
        // A declared column type is the starting point and widens to fit each buffered value.
        // Without one, the type comes from the values alone, with complete telling typeFromValues
        // whether they are the whole result. Such a column is also marked for the survey.
        if (decl && typeFromDeclared(decl, t)) {
            for (const auto &row : ahead)
                widenFor(t, row[static_cast<std::size_t>(c)], true);
        } else {
            column.clear();
            for (const auto &row : ahead)
                column.push_back(&row[static_cast<std::size_t>(c)]);
            t = typeFromValues(column, complete);
            inferred.push_back(c);
        }
        types[static_cast<std::size_t>(c)] = t;
    }
    // Expression columns of a result longer than the look-ahead: one pass over the whole
    // result finds the type that carries every value.
    if (!complete && !inferred.empty() && sqlite3_stmt_readonly(stmt))
        surveyColumns(stmt, inferred, types);
    for (int c = 0; c < ncol; ++c) {
        ColumnType &t = types[static_cast<std::size_t>(c)];
        if (t.kind == ColumnType::Date && m_version < tds::Version73) {
            t.kind = ColumnType::NVarChar; // older clients get dates as text, as SQL Server sends them
            t.length = 10;
        }
    }

    flushDone(true);
    out.u8(tds::ColMetadata);
    // The column count is sent as 16 bits. Each column's entry is its type info followed by its
    // name, which is empty when SQLite gives none.
    out.u16(static_cast<std::uint16_t>(ncol));
    for (int c = 0; c < ncol; ++c) {
        writeColumnInfo(out, types[static_cast<std::size_t>(c)], m_version);
        const char *name = sqlite3_column_name(stmt, c);
        out.bVarchar(name ? name : "");
    }

    // count holds the rows fully written and is the count carried by the final DONE, on success or
    // error.
    std::uint64_t count = 0;
    SqlError error;
    std::string rowBytes;
    auto sendRow = [&](const std::vector<Cell> &row) {
        // The whole row is encoded before any of it goes out: a value that cannot be sent
        // must not leave half a row on the wire.
        rowBytes.assign(1, static_cast<char>(tds::Row));
        for (int c = 0; c < ncol; ++c)
            if (!appendValue(rowBytes, types[static_cast<std::size_t>(c)], row[static_cast<std::size_t>(c)], error))
                return false;
        out.bytes(rowBytes);
        ++count;
        return true;
    };
    bool ok = true;
    // Buffered rows go first. Sending stops at an encoding failure or once the output has failed
    // or been interrupted.
    for (const auto &row : ahead) {
        if (!(ok = sendRow(row)) || out.failed() || out.interrupted())
            break;
    }
    if (ok && !complete) {
        std::vector<Cell> row(static_cast<std::size_t>(ncol));
        while (!out.failed() && !out.interrupted()) {
            rc = sqlite3_step(stmt);
            if (rc != SQLITE_ROW)
                break;
            for (int c = 0; c < ncol; ++c)
                readCell(stmt, c, row[static_cast<std::size_t>(c)]);
            if (!(ok = sendRow(row)))
                break;
        }
        // rc is still SQLITE_ROW only when the loop ended because the output failed or was
        // interrupted. Any other code except SQLITE_DONE is a step error.
        if (ok && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            error = mapError(rc, sqlite3_errmsg(m_db.get()), {}, 0, 0);
            ok = false;
        }
    }
    if (!ok) {
        // A value that cannot be sent without loss ends the statement with an error, as on SQL Server.
        sendError(error, line);
        queueDone(tds::DoneError, command, count, true);
        return false;
    }
    // A failed or interrupted output still reaches here with ok true, so the DONE carries the rows
    // sent so far.
    m_lastRowCount = static_cast<std::int64_t>(count);
    queueDone(0, command, count, true);
    return true;
}

// Re-runs the statement's SQL as a CTE whose columns are renamed c0, c1 and so on. It reads one
// aggregate row holding nine values per surveyed column, in the order of columns, at offset k*9.
void Executor::surveyColumns(sqlite3_stmt *stmt, const std::vector<int> &columns, std::vector<ColumnType> &types)
{
    // With the values of any bound parameters written in, so the pass sees the same rows.
    char *expanded = sqlite3_expanded_sql(stmt);
    std::string text = expanded ? expanded : sqlite3_sql(stmt);
    sqlite3_free(expanded);
    // Trailing semicolons and white space are removed because the text is placed inside AS ( ...
    // ).
    while (!text.empty()
           && (text.back() == ';' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'
               || text.back() == '\t'))
        text.pop_back();
    const int ncol = sqlite3_column_count(stmt);
    std::string names, aggregates;
    for (int c = 0; c < ncol; ++c)
        names += (c ? ",c" : "c") + std::to_string(c);
    // Per column, the nine values are: the counts of reals, texts and blobs; the smallest and
    // largest integer; the largest absolute real; the most fractional digits of a real (99 when
    // its text has an e); the longest text form; and the non-null count. For 1.25 the digits are
    // length 4 minus the dot's position 2, which is 2.
    for (int c : columns) {
        std::string v = "c" + std::to_string(c);
        std::string t = "CAST(" + v + " AS TEXT)";
        aggregates += std::string(aggregates.empty() ? "" : ",") + "sum(typeof(" + v + ")='real'),sum(typeof(" + v
                      + ")='text'),sum(typeof(" + v + ")='blob'),min(CASE typeof(" + v + ") WHEN 'integer' THEN " + v
                      + " END),max(CASE typeof(" + v + ") WHEN 'integer' THEN " + v + " END),max(CASE typeof(" + v
                      + ") WHEN 'real' THEN abs(" + v + ") END),max(CASE WHEN typeof(" + v
                      + ")<>'real' THEN NULL WHEN instr(" + t + ",'e')>0 THEN 99 WHEN instr(" + t
                      + ",'.')>0 THEN length(rtrim(" + t + ",'0'))-instr(" + t + ",'.') ELSE 0 END),max(length(" + t
                      + ")),count(" + v + ")";
    }
    std::string q = "WITH q(" + names + ") AS (" + text + ") SELECT " + aggregates + " FROM q";
    SqliteStatement statement;
    if (prepareSqlite(m_db.get(), q, statement) != SQLITE_OK || !statement
        || sqlite3_step(statement.get()) != SQLITE_ROW)
        return; // keep the look-ahead's types; a value that does not fit is then reported
    sqlite3_stmt *survey = statement.get();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        int base = static_cast<int>(k) * 9;
        auto num = [&](int i) { return sqlite3_column_int64(survey, base + i); };
        // has means at least one integer value was seen, since the integer minimum is NULL
        // otherwise.
        bool has = [&](int i) { return sqlite3_column_type(survey, base + i) != SQLITE_NULL; }(3);
        ColumnType t;
        // Any blob makes the column VarBinary(max). Otherwise any text makes it NVarChar, then any
        // real chooses between Decimal and Float, and integers alone give Int.
        if (num(2) > 0) {
            t.kind = ColumnType::VarBinary;
            t.length = -1;
        } else if (num(1) > 0) {
            t.kind = ColumnType::NVarChar;
            std::int64_t len = num(7);
            // Lengths above 4000 become max (-1), and a length of 0 is raised to 1.
            t.length = len > 4000 ? -1 : static_cast<int>(std::max<std::int64_t>(len, 1));
        } else if (num(0) > 0) {
            double maxAbs = sqlite3_column_double(survey, base + 5);
            std::int64_t scale = num(6);
            DecimalNumber n = decimalFromDouble(maxAbs);
            int intDigits = std::max(0, static_cast<int>(n.digits.size()) + n.exponent);
            if (has) {
                // Integer values widen the integer digits too: lo -5000 and hi 20 give the 4
                // digits of 5000.
                std::int64_t lo = num(3), hi = num(4);
                intDigits = std::max<int>(intDigits, static_cast<int>(std::to_string(std::max(hi, -lo)).size()));
            }
            // Float is chosen when a real was in exponent form or when integer and fractional
            // digits together exceed 38, such as 30 and 10. Otherwise the column is Decimal(38,
            // scale).
            if (scale >= 99 || intDigits + scale > 38) {
                t.kind = ColumnType::Float;
                t.size = 8;
            } else {
                t.kind = ColumnType::Decimal;
                t.precision = 38;
                t.scale = static_cast<int>(scale);
            }
        } else if (has) {
            std::int64_t lo = num(3), hi = num(4);
            t.kind = ColumnType::Int;
            // Four bytes are used when all integers fit in 32 bits; a maximum of 3000000000 needs
            // 8.
            t.size = (lo >= INT32_MIN && hi <= INT32_MAX) ? 4 : 8;
        } else {
            continue; // only NULLs: the look-ahead's type stands
        }
        types[static_cast<std::size_t>(columns[k])] = t;
    }
}

} // namespace yorsabat::standin

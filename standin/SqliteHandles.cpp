/*
 * Wraps the SQLite open, prepare and column-text calls so that each handle lands in an owning
 * pointer whose deleter closes or finalizes it. Each wrapper returns SQLite's result code
 * unchanged.
 */
#include "SqliteHandles.h"

#include <sqlite3.h>

namespace yorsabat::standin {

void SqliteClose::operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); }

void SqliteFinalize::operator()(sqlite3_stmt *stmt) const noexcept { sqlite3_finalize(stmt); }

int openSqlite(const std::string &path, int flags, SqliteDatabase &out)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    out.reset(db);
    return rc;
}

int prepareSqlite(sqlite3 *db, std::string_view sql, SqliteStatement &out, const char **tail)
{
    sqlite3_stmt *stmt = nullptr;
    // The explicit byte length lets sql be a view that is not NUL-terminated. When tail is given,
    // it receives the point where the first statement ended.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, tail);
    out.reset(stmt);
    return rc;
}

std::string sqliteColumnText(sqlite3_stmt *stmt, int column)
{
    const unsigned char *p = sqlite3_column_text(stmt, column);
    // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept.
    return p ? std::string(reinterpret_cast<const char *>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
             : std::string();
}

} // namespace yorsabat::standin

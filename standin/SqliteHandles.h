#pragma once

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// Owned SQLite handles: a database connection closed and a prepared statement
// finalized on every way out of the scope that holds them.
namespace yorsabat::standin {

struct SqliteClose
{
    void operator()(sqlite3 *db) const noexcept;
};
struct SqliteFinalize
{
    void operator()(sqlite3_stmt *stmt) const noexcept;
};

using SqliteDatabase = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// sqlite3_open_v2 into out. On failure out may still hold a handle, for
// sqlite3_errmsg; it is closed with out.
int openSqlite(const std::string &path, int flags, SqliteDatabase &out);

// sqlite3_prepare_v2 of sql into out (empty for a text of comments only, or on failure).
int prepareSqlite(sqlite3 *db, std::string_view sql, SqliteStatement &out, const char **tail = nullptr);

// The text of a column of the current row ("" for NULL).
std::string sqliteColumnText(sqlite3_stmt *stmt, int column);

} // namespace yorsabat::standin

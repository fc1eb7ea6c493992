/*
 * Gives a SQLite connection T-SQL built-ins as scalar functions. registerTsqlFunctions
 * heap-allocates one std::function that reports the current database name and hands it as user
 * data to db_name and object_id. Only the first of those registrations gets destroyName, so SQLite
 * frees that object once. Each callback reads its arguments through the sqlite3_value API and sets
 * one result. len, charindex, object_id and schema_name answer a NULL argument with NULL, and
 * getdate and getutcdate share one callback that tells them apart by whether their user data is
 * null.
 */
#include "SqlFunctions.h"

#include "ExactSum.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace yorsabat::standin {

namespace {

void fnDbName(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The user data is the std::function registered in registerTsqlFunctions; db_name(x) shares
    // this callback and ignores its argument, so both forms give the current name.
    const auto *current = static_cast<const std::function<std::string()> *>(sqlite3_user_data(ctx));
    const std::string name = (*current)();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because name is destroyed when
    // this returns.
    sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

void fnGetDate(sqlite3_context *ctx, int, sqlite3_value **)
{
    // getutcdate is registered with the connection as user data and getdate with null, so the
    // pointer serves only as a flag.
    bool utc = sqlite3_user_data(ctx) != nullptr;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Milliseconds past the second of the same instant that t holds: a count ending in 123457
    // gives 457.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
#ifdef _WIN32
    // The reentrant variants fill the caller's tm instead of a shared static one; Windows and
    // POSIX spell them differently.
    if (utc)
        gmtime_s(&tm, &t);
    else
        localtime_s(&tm, &t);
#else
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
#endif
    char buf[64];
    // Fixed-width text with a four-digit zero-padded year and three-digit milliseconds; 64 bytes
    // is well above the 23 characters that takes.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

// LEN: characters without trailing blanks, as SQL Server counts them.
void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // A null pointer from sqlite3_value_text is read as the empty string rather than dereferenced.
    const char *s = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    std::string_view v(s ? s : "");
    // Only spaces are trimmed; trailing tabs or newlines still count.
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    std::int64_t n = 0;
    // Counts UTF-8 lead bytes and skips continuation bytes (10xxxxxx): 'é ' is C3 A9 20, trimmed
    // to C3 A9, giving 1.
    for (unsigned char c : v)
        if ((c & 0xC0) != 0x80)
            ++n;
    sqlite3_result_int64(ctx, n);
}

void fnCharIndex(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Argument order is T-SQL's, what to find and then where; only the two-argument form is
    // registered, so no start position is taken.
    std::string needle(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    std::string hay(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])));
    // A byte search, so matching is case-sensitive; an empty needle is found at 0 and gives 1.
    auto pos = hay.find(needle);
    if (pos == std::string::npos) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // Turns the byte offset into a 1-based character position by counting lead bytes before it:
    // 'b' in 'éb' sits at byte 2 with one lead byte before it, giving 2.
    std::int64_t n = 1;
    for (std::size_t k = 0; k < pos; ++k)
        if ((static_cast<unsigned char>(hay[k]) & 0xC0) != 0x80)
            ++n;
    sqlite3_result_int64(ctx, n);
}

// OBJECT_ID('[dbo].[name]'): the object_id that sys.tables gives a table or view of the
// current database, found without regard to case; NULL for anything else.
void fnObjectId(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Same database-name callback as db_name; the two-argument object_id also lands here and
    // ignores its second argument.
    const auto *current = static_cast<const std::function<std::string()> *>(sqlite3_user_data(ctx));
    std::string text(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    // Split "db.schema.object" at the dots outside brackets and quotes.
    std::vector<std::string> parts(1);
    // closing holds the delimiter that ends the quoted part being read, or 0 outside quotes; a
    // doubled delimiter inside adds one literal character, so [a]]b] reads as a]b.
    char closing = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (closing) {
            if (c == closing && i + 1 < text.size() && text[i + 1] == closing)
                parts.back() += text[++i];
            else if (c == closing)
                closing = 0;
            else
                parts.back() += c;
        } else if (c == '[') {
            closing = ']';
        } else if (c == '"') {
            closing = '"';
        } else if (c == '.') {
            // Every dot outside quotes starts a new part, so db..t gives three parts with an empty
            // middle one.
            parts.emplace_back();
        } else if (c != ' ') {
            // Unquoted spaces are dropped, so ' dbo . t ' reads as dbo.t.
            parts.back() += c;
        }
    }
    // Folds only A to Z; other bytes compare exactly.
    auto lowerAscii = [](std::string s) {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::size_t n = parts.size();
    // An empty database or schema part means the current one: 'shop..t' passes when the current
    // database is shop, while 'other.dbo.t' or 'x.t' gives NULL.
    const bool otherDatabase = n == 3 && !parts[0].empty() && lowerAscii(parts[0]) != lowerAscii((*current)());
    const bool otherSchema = n >= 2 && !parts[n - 2].empty() && lowerAscii(parts[n - 2]) != "dbo";
    if (n > 3 || otherDatabase || otherSchema || parts.back().empty()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_stmt *stmt = nullptr;
    // The rowid of the entry in main.sqlite_master serves as the id, matched without regard to
    // case; if preparing fails the result is NULL.
    if (sqlite3_prepare_v2(
            sqlite3_context_db_handle(ctx),
            "SELECT rowid FROM main.sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE", -1,
            &stmt, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, parts.back().c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            sqlite3_result_int64(ctx, sqlite3_column_int64(stmt, 0));
        else
            sqlite3_result_null(ctx);
    } else {
        sqlite3_result_null(ctx);
    }
    // Runs on both paths; sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize(stmt);
}

// SCOPE_IDENTITY(): the value the connection's last INSERT gave its IDENTITY column.
void fnScopeIdentity(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The value is kept per connection; 0 means no rowid insert has happened on it yet and is
    // returned as NULL.
    const sqlite3_int64 id = sqlite3_last_insert_rowid(sqlite3_context_db_handle(ctx));
    if (id == 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, id);
}

// SCHEMA_NAME(id): the schemas sys.schemas lists; every table is in dbo.
// SCHEMA_NAME() is the caller's default schema, dbo.
void fnSchemaName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc == 0) {
        sqlite3_result_text(ctx, "dbo", -1, SQLITE_STATIC);
        return;
    }
    const char *name = nullptr;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        // Only ids 1, 3 and 4 have names; any other id gives NULL.
        switch (sqlite3_value_int64(argv[0])) {
        case 1:
            name = "dbo";
            break;
        case 3:
            name = "INFORMATION_SCHEMA";
            break;
        case 4:
            name = "sys";
            break;
        default:
            break;
        }
    }
    if (name)
        sqlite3_result_text(ctx, name, -1, SQLITE_STATIC);
    else
        sqlite3_result_null(ctx);
}

// NEWID(): a random (version 4) uniqueidentifier, in SQL Server's upper-case text form.
void fnNewId(sqlite3_context *ctx, int, sqlite3_value **)
{
    unsigned char b[16];
    sqlite3_randomness(sizeof b, b);
    // The top nibble of byte 6 becomes 4 (the version) and the top two bits of byte 8 become 10
    // (the variant).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int k = 0; k < 16; ++k) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups of hex digits, high nibble
        // first, with bytes written in array order.
        if (k == 4 || k == 6 || k == 8 || k == 10)
            text.push_back('-');
        text.push_back(digits[b[k] >> 4]);
        text.push_back(digits[b[k] & 15]);
    }
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Paired with the new in registerTsqlFunctions.
void destroyName(void *p) { delete static_cast<std::function<std::string()> *>(p); }

} // namespace

void registerTsqlFunctions(sqlite3 *db, std::function<std::string()> currentDatabase)
{
    // One object shared by four registrations; only the first passes destroyName, so SQLite
    // deletes it once.
    auto *name = new std::function<std::string()>(std::move(currentDatabase));
    sqlite3_create_function_v2(db, "db_name", 0, SQLITE_UTF8, name, fnDbName, nullptr, nullptr, destroyName);
    sqlite3_create_function_v2(db, "db_name", 1, SQLITE_UTF8, name, fnDbName, nullptr, nullptr, nullptr);
    sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, fnGetDate, nullptr, nullptr);
    sqlite3_create_function(db, "getutcdate", 0, SQLITE_UTF8, db, fnGetDate, nullptr, nullptr);
    // SQLITE_DETERMINISTIC goes only on functions whose result depends on their arguments alone;
    // getdate, newid and scope_identity can differ between calls.
    sqlite3_create_function(db, "len", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnLen, nullptr, nullptr);
    sqlite3_create_function(db, "charindex", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnCharIndex, nullptr,
                            nullptr);
    sqlite3_create_function_v2(db, "object_id", 1, SQLITE_UTF8, name, fnObjectId, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "object_id", 2, SQLITE_UTF8, name, fnObjectId, nullptr, nullptr, nullptr);
    sqlite3_create_function(db, "schema_name", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnSchemaName, nullptr,
                            nullptr);
    sqlite3_create_function(db, "schema_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnSchemaName, nullptr,
                            nullptr);
    sqlite3_create_function(db, "scope_identity", 0, SQLITE_UTF8, nullptr, fnScopeIdentity, nullptr, nullptr);
    sqlite3_create_function(db, "newid", 0, SQLITE_UTF8, nullptr, fnNewId, nullptr, nullptr);
    registerExactSum(db);
}

} // namespace yorsabat::standin

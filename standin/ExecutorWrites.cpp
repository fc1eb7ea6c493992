// The executor's handlers around writes as SQL Server has them and SQLite
// does not: savepoints (SAVE TRANSACTION, ROLLBACK TRANSACTION name), the
// OUTPUT clause of INSERT, UPDATE and DELETE, and T-SQL AFTER triggers.
#include "Executor.h"

#include "TdsOutput.h"
#include "Text.h"

#include <sqlite3.h>

namespace yorsabat::standin {

using sql::Token;

namespace {

// Runs T-SQL write features on SQLite by rewriting them. Savepoints become SQLite SAVEPOINT and
// ROLLBACK TO inside an open transaction. An INSERT, UPDATE or DELETE with OUTPUT is tokenized
// again as the same statement, with the OUTPUT items moved to a RETURNING clause. A T-SQL AFTER
// trigger is stored as one SQLite trigger per event; each has a SELECT that does nothing and
// carries the T-SQL text hex-coded. fireTriggers later reads those texts back from sqlite_master,
// decodes them and runs them after the triggering statement, so the kBodyMark layout that
// runCreateTrigger writes must match what fireTriggers parses.
constexpr int kMaxTriggerNesting = 32; // SQL Server's limit for nested triggers

bool isPunct(const Token &t, std::string_view text) { return t.kind == Token::Punct && t.text == text; }

// Words and quoted identifiers count as name parts; variables do not.
bool isName(const Token &t) { return t.kind == Token::Word || t.kind == Token::QuotedId; }

// The last part of a possibly qualified name starting at k ([db].dbo.T): its
// text, with k left on the token after the name.
std::string lastNamePart(const std::vector<Token> &tokens, std::size_t &k)
{
    // Each part overwrites name, so [db].dbo.T yields T, and '..' as in db..T is accepted as a
    // separator. If the token at k is not a name, the result is empty and k is unchanged.
    std::string name;
    while (k < tokens.size() && isName(tokens[k])) {
        name = tokens[k].name();
        const std::size_t dot = sql::nextSignificant(tokens, k + 1);
        if (dot < tokens.size() && (isPunct(tokens[dot], ".") || isPunct(tokens[dot], ".."))) {
            k = sql::nextSignificant(tokens, dot + 1);
            continue;
        }
        k = dot;
        break;
    }
    return name;
}

// Concatenates the raw text of tokens from from up to, but not including, to, keeping the tokens
// that nextSignificant skips.
std::string joined(const std::vector<Token> &tokens, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t k = from; k < to && k < tokens.size(); ++k)
        text += tokens[k].text;
    return text;
}

// Two uppercase hex digits per byte, high nibble first; for example "AS" (0x41 0x53) becomes
// "4153".
std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Reverses hexOf and accepts either case through c | 0x20; an odd last digit is dropped. For
// example, '4' gives 4 and '1' gives 1, so "41" becomes 0x41.
std::string fromHex(std::string_view hex)
{
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<char>(value(hex[k]) << 4 | value(hex[k + 1])));
    return out;
}

// A T-SQL trigger is kept as an SQLite trigger that does nothing itself and
// carries the T-SQL body, hex-coded, for the executor to run after the statement.
constexpr std::string_view kBodyMark = "BEGIN SELECT X'";

} // namespace

std::size_t Executor::savepointName(const std::vector<Token> &tokens, std::size_t i)
{
    // SAVE TRAN[SACTION] name / ROLLBACK TRAN[SACTION] name: the name's index, else tokens.size().
    const std::size_t tran = sql::nextSignificant(tokens, i + 1);
    // Unlike runTransaction, this requires TRAN or TRANSACTION, so ROLLBACK x or ROLLBACK WORK x
    // yields tokens.size().
    if (tran >= tokens.size() || !(tokens[tran].isWord("tran") || tokens[tran].isWord("transaction")))
        return tokens.size();
    const std::size_t name = sql::nextSignificant(tokens, tran + 1);
    // A word that starts a statement is not taken as a name, and neither is a variable, which
    // isNameAt would accept.
    if (name >= tokens.size() || !isName(tokens[name]) || sql::startsStatement(tokens, name))
        return tokens.size();
    return name;
}

bool Executor::runSavepoint(const std::vector<Token> &tokens, std::size_t &i)
{
    const int line = tokens[i].line;
    const bool save = tokens[i].isWord("save");
    const std::size_t name = savepointName(tokens, i);
    // A missing name is syntax error 102, which quotes the token right after SAVE or ROLLBACK.
    if (name >= tokens.size()) {
        const std::size_t near = sql::nextSignificant(tokens, i + 1);
        SqlError e{102, 15, 1,
                   "Incorrect syntax near '" + std::string(near < tokens.size() ? tokens[near].text : tokens[i].text)
                       + "'."};
        // The quoted token is skipped as well, so parsing resumes after it.
        i = near < tokens.size() ? near + 1 : near;
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    i = name + 1;
    if (m_dryRun)
        return true;
    const std::string savepoint = tokens[name].name();
    // Savepoints need an open transaction; SAVE and ROLLBACK report SQL Server's distinct errors
    // 628 and 6401.
    if (!m_db || sqlite3_get_autocommit(m_db.get())) {
        SqlError e =
            save ? SqlError{628, 16, 0, "Cannot issue SAVE TRANSACTION when there is no active transaction."}
                 : SqlError{6401, 16, 1,
                            "Cannot roll back " + savepoint + ". No transaction or savepoint of that name was found."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    // Within SQLite's open transaction a savepoint nests; ROLLBACK TO leaves the transaction open.
    const std::string q = save ? "SAVEPOINT " + sql::quoteIdentifier(savepoint)
                               : "ROLLBACK TRANSACTION TO SAVEPOINT " + sql::quoteIdentifier(savepoint);
    // Any SQLite failure, for SAVE as well as for ROLLBACK, is reported as 6401. m_tranCount is
    // not touched, since ROLLBACK TO leaves the transaction open.
    if (sqlite3_exec(m_db.get(), q.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        SqlError e{6401, 16, 1,
                   "Cannot roll back " + savepoint + ". No transaction or savepoint of that name was found."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

std::size_t Executor::outputClause(const std::vector<Token> &tokens, std::size_t i)
{
    // The OUTPUT word of the INSERT, UPDATE or DELETE at i, else tokens.size().
    const Token &first = tokens[i];
    if (!(first.isWord("insert") || first.isWord("update") || first.isWord("delete")))
        return tokens.size();
    const int depth = first.depth;
    for (std::size_t k = sql::nextSignificant(tokens, i + 1); k < tokens.size();
         k = sql::nextSignificant(tokens, k + 1)) {
        const Token &t = tokens[k];
        // Only tokens at the statement's own depth count, so an OUTPUT or SELECT inside
        // parentheses is ignored.
        if (t.depth != depth)
            continue;
        if (isPunct(t, ";"))
            break;
        if (t.isWord("output"))
            return k;
        // A new statement ends the search, except for UPDATE's SET and the SELECT of INSERT ...
        // SELECT, which belong to the same statement.
        if (sql::startsStatement(tokens, k) && !t.isWord("set") && !(first.isWord("insert") && t.isWord("select")))
            break;
    }
    return tokens.size();
}

bool Executor::runOutputDml(const std::vector<Token> &tokens, std::size_t &i, std::size_t output)
{
    // INSERT ... OUTPUT inserted.* VALUES (...), UPDATE ... OUTPUT inserted.* WHERE ...,
    // DELETE ... OUTPUT deleted.* WHERE ...: SQLite's RETURNING at the statement's end.
    const Token &first = tokens[i];
    const int line = first.line;
    const int depth = first.depth;
    auto fail = [&](SqlError e) {
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    };
    // The clause's items run to the word that goes on with the statement.
    std::size_t clauseEnd = output + 1;
    // clauseEnd stops at the first keyword at the same depth that continues the statement; in
    // INSERT INTO T OUTPUT inserted.id VALUES (1) it lands on VALUES.
    for (; clauseEnd < tokens.size(); ++clauseEnd) {
        const Token &t = tokens[clauseEnd];
        if (t.depth == depth
            && (isPunct(t, ";") || t.isWord("values") || t.isWord("select") || t.isWord("default") || t.isWord("where")
                || t.isWord("from") || t.isWord("into")))
            break;
    }
    std::size_t end = clauseEnd;
    // In INSERT ... SELECT the SELECT would count as a new statement, so it is stepped over before
    // the search for the end.
    if (end < tokens.size() && tokens[end].isWord("select"))
        end = sql::nextSignificant(tokens, end + 1);
    for (; end < tokens.size(); ++end) {
        const Token &t = tokens[end];
        // end is the first semicolon at the same depth, or the first significant token that starts
        // a statement; neither is part of the rewrite.
        if (t.depth == depth && (isPunct(t, ";") || (t.significant() && sql::startsStatement(tokens, end))))
            break;
    }
    // OUTPUT ... INTO is refused. i first moves past the whole statement, as it does in every
    // failure below.
    if (clauseEnd < tokens.size() && tokens[clauseEnd].isWord("into")) {
        i = end;
        return fail({102, 15, 1, "Incorrect syntax near 'INTO'. The stand-in knows OUTPUT without INTO only."});
    }
    // inserted.x and deleted.x become plain column names; UPDATE's old values SQLite cannot give.
    const char *allowed = first.isWord("delete") ? "deleted" : "inserted";
    std::string items;
    for (std::size_t k = output + 1; k < clauseEnd; ++k) {
        const Token &t = tokens[k];
        const std::size_t dot = sql::nextSignificant(tokens, k + 1);
        // The prefix and its dot are dropped, so inserted.id adds only id to items; commas, plain
        // columns and spacing are copied as written.
        if (t.kind == Token::Word && (t.isWord("inserted") || t.isWord("deleted")) && dot < clauseEnd
            && isPunct(tokens[dot], ".")) {
            if (!t.isWord(allowed)) {
                i = end;
                const std::size_t column = sql::nextSignificant(tokens, dot + 1);
                return fail({4104, 16, 1,
                             "The multi-part identifier \"" + std::string(t.text) + "."
                                 + std::string(column < tokens.size() ? tokens[column].text : "")
                                 + "\" could not be bound."});
            }
            k = dot;
            continue;
        }
        items += t.text;
    }
    // The target table follows the verb, after an optional INTO or FROM; only its last name part
    // is used.
    std::size_t table = sql::nextSignificant(tokens, i + 1);
    if (table < tokens.size() && (tokens[table].isWord("into") || tokens[table].isWord("from")))
        table = sql::nextSignificant(tokens, table + 1);
    const std::string tableName = lastNamePart(tokens, table);
    // A dry run does not query the table, so error 334 is raised only on a real run.
    if (!m_dryRun && tableHasTriggers(tableName)) {
        i = end;
        return fail({334, 16, 1,
                     "The target table '" + tableName
                         + "' of the DML statement cannot have any enabled triggers if the statement contains"
                           " an OUTPUT clause without INTO clause."});
    }
    // Line numbers stay those of the batch.
    const std::string text = std::string(static_cast<std::size_t>(line - 1), '\n') + joined(tokens, i, output) + ' '
                             + joined(tokens, clauseEnd, end) + " RETURNING " + items;
    const std::vector<Token> rewritten = sql::tokenize(text);
    std::size_t k = sql::nextSignificant(rewritten, 0);
    // i moves past the original statement; runSqlite moves only k within the rewritten tokens.
    i = end;
    return runSqlite(rewritten, k);
}

bool Executor::tableHasTriggers(const std::string &table)
{
    SqliteStatement statement;
    // An empty name or a failed prepare counts as no triggers. The case-insensitive match counts
    // every trigger on the table in main, SQLite's own ones included.
    if (table.empty()
        || prepareSqlite(
               m_db.get(),
               "SELECT count(*) FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
               statement)
               != SQLITE_OK
        || !statement)
        return false;
    // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
    sqlite3_bind_text(statement.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_int(statement.get(), 0) > 0;
}

bool Executor::runCreateTrigger(const std::vector<Token> &tokens, std::size_t &i)
{
    // CREATE TRIGGER name ON table {AFTER | FOR} INSERT [, UPDATE] [, DELETE] AS statements
    // (the rest of the batch, as on SQL Server). SQLite's own form goes to SQLite.
    const int line = tokens[i].line;
    // Skips CREATE and TRIGGER to reach the trigger name.
    std::size_t k = sql::nextSignificant(tokens, sql::nextSignificant(tokens, i + 1) + 1);
    const std::string name = lastNamePart(tokens, k);
    // Unless the name is followed by ON, this is not the T-SQL form; SQLite's CREATE TRIGGER name
    // AFTER INSERT ON t, for example, goes to SQLite unchanged.
    if (name.empty() || k >= tokens.size() || !tokens[k].isWord("on"))
        return runSqlite(tokens, i);
    k = sql::nextSignificant(tokens, k + 1);
    const std::string table = lastNamePart(tokens, k);
    auto fail = [&](const std::string &message) {
        // Every failure consumes the rest of the batch, because the body extends to the batch's
        // end.
        i = tokens.size();
        SqlError e{102, 15, 1, message};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    };
    // FOR is treated the same as AFTER; any other word here, such as INSTEAD, is refused.
    if (table.empty() || k >= tokens.size() || !(tokens[k].isWord("after") || tokens[k].isWord("for")))
        return fail("Incorrect syntax near 'TRIGGER'. The stand-in knows AFTER triggers only.");
    std::vector<std::string> events;
    // Events are collected up to AS, with commas allowed between them; any other token is a syntax
    // error.
    for (k = sql::nextSignificant(tokens, k + 1); k < tokens.size() && !tokens[k].isWord("as");
         k = sql::nextSignificant(tokens, k + 1)) {
        if (tokens[k].isWord("insert") || tokens[k].isWord("update") || tokens[k].isWord("delete"))
            events.push_back(tokens[k].isWord("insert") ? "INSERT" : tokens[k].isWord("update") ? "UPDATE" : "DELETE");
        else if (!isPunct(tokens[k], ","))
            return fail("Incorrect syntax near '" + std::string(tokens[k].text) + "'.");
    }
    // The body is the raw text of everything after AS, up to the end of the batch.
    const std::string body = k < tokens.size() ? joined(tokens, k + 1, tokens.size()) : std::string();
    // A body made only of whitespace and semicolons is rejected, as is a list with no events.
    if (events.empty() || body.find_first_not_of(" \t\r\n;") == std::string::npos)
        return fail("Incorrect syntax near 'TRIGGER'.");
    i = tokens.size();
    if (m_dryRun)
        return true;
    std::string q;
    // One SQLite trigger per event, all created in one exec. The first keeps the T-SQL name and
    // the others get name$EVENT: FOR INSERT, DELETE on tr makes tr (AFTER INSERT) and tr$DELETE
    // (AFTER DELETE). Each body is SELECT X'hex' WHERE 0, which yields no row.
    for (std::size_t e = 0; e < events.size(); ++e)
        q += "CREATE TRIGGER " + sql::quoteIdentifier(e == 0 ? name : name + "$" + events[e]) + " AFTER " + events[e]
             + " ON " + sql::quoteIdentifier(table) + " " + std::string(kBodyMark) + hexOf(body) + "' WHERE 0; END;";
    char *error = nullptr;
    if (sqlite3_exec(m_db.get(), q.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "CREATE TRIGGER failed";
        sqlite3_free(error);
        SqlError e =
            message.find("no such table") != std::string::npos
                ? SqlError{8197, 16, 4, "The object '" + table + "' does not exist or is invalid for this operation."}
            : message.find("already exists") != std::string::npos
                ? SqlError{2714, 16, 2, "There is already an object named '" + name + "' in the database."}
                : SqlError{50000, 16, 1, message};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

bool Executor::fireTriggers(const std::vector<Token> &tokens, std::size_t i)
{
    // SQL Server's AFTER triggers run once per statement, also when it touched no row; what
    // they select goes to the client, and @@ROWCOUNT afterwards is the statement's own.
    if (m_triggerDepth >= kMaxTriggerNesting)
        return true;
    const Token &first = tokens[i];
    std::size_t k = sql::nextSignificant(tokens, i + 1);
    // The target table is found as in runOutputDml: the token after the verb, after an optional
    // INTO or FROM.
    if (k < tokens.size() && (tokens[k].isWord("into") || tokens[k].isWord("from")))
        k = sql::nextSignificant(tokens, k + 1);
    const std::string table = lastNamePart(tokens, k);
    if (table.empty())
        return true;
    const std::string event = first.isWord("insert") ? "INSERT" : first.isWord("update") ? "UPDATE" : "DELETE";
    std::vector<std::string> bodies;
    {
        SqliteStatement statement;
        // A failed prepare fires nothing and reports success; rows come in rowid order.
        if (prepareSqlite(m_db.get(),
                          "SELECT sql FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE"
                          " ORDER BY rowid",
                          statement)
                != SQLITE_OK
            || !statement)
            return true;
        sqlite3_bind_text(statement.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            const std::string text = sqliteColumnText(statement.get(), 0);
            const std::size_t mark = text.find(kBodyMark);
            // Triggers without kBodyMark are skipped, as are those for another event. The event
            // test looks for " AFTER INSERT ON " (or UPDATE, or DELETE) in the SQL that
            // runCreateTrigger stored.
            if (mark == std::string::npos || text.find(" AFTER " + event + " ON ") == std::string::npos)
                continue;
            const std::size_t from = mark + kBodyMark.size();
            // Hex digits contain no quote, so the first quote after the mark closes the X'...'
            // literal.
            const std::size_t to = text.find('\'', from);
            if (to != std::string::npos)
                bodies.push_back(fromHex(std::string_view(text).substr(from, to - from)));
        }
    }
    // @@ROWCOUNT is saved before the bodies run and restored afterwards, so the caller sees the
    // triggering statement's own count.
    const std::int64_t rowCount = m_lastRowCount;
    bool ok = true;
    // The depth is raised around the bodies, so nested calls see it and stop at
    // kMaxTriggerNesting.
    ++m_triggerDepth;
    for (const std::string &body : bodies) {
        const std::vector<Token> bodyTokens = sql::tokenize(body);
        // Stray semicolons are stepped over; runSqlite moves b past the statement it ran. The
        // first failure stops this body and every body after it.
        for (std::size_t b = sql::nextSignificant(bodyTokens, 0); ok && b < bodyTokens.size();
             b = sql::nextSignificant(bodyTokens, b)) {
            if (isPunct(bodyTokens[b], ";")) {
                ++b;
                continue;
            }
            ok = runSqlite(bodyTokens, b);
        }
        if (!ok)
            break;
    }
    // Depth and row count are restored even when a body failed.
    --m_triggerDepth;
    m_lastRowCount = rowCount;
    return ok;
}

} // namespace yorsabat::standin

#include "Executor.h"

#include "ColumnTyping.h"
#include "SqlFunctions.h"
#include "Server.h"
#include "TdsOutput.h"
#include "TdsValues.h"
#include "Text.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

namespace yorsabat::standin {

using sql::Token;

Executor::Executor(Server &server, int sessionId) : m_server(server), m_sessionId(sessionId) {}

Executor::~Executor() = default;

bool Executor::openHandle(const std::string &path, SqlError &error)
{
    SqliteDatabase handle;
    // An empty path opens a private in-memory database. A named file is opened read-write without
    // SQLITE_OPEN_CREATE, so a missing file fails here instead of being created empty.
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (path.empty() ? SQLITE_OPEN_MEMORY | SQLITE_OPEN_CREATE : 0);
    if (openSqlite(path.empty() ? ":memory:" : path, flags, handle) != SQLITE_OK) {
        error.number = 4060;
        error.severity = 11;
        // SQLite can leave the handle null when it cannot allocate one, hence the fallback text.
        error.message =
            std::string("Cannot open database: ") + (handle ? sqlite3_errmsg(handle.get()) : "out of memory");
        return false;
    }
    sqlite3 *db = handle.get();
    // A statement waits up to ten seconds for a lock held by another connection before it reports
    // busy.
    sqlite3_busy_timeout(db, 10000);
    // Extended codes stay off, so every rc a statement returns on this handle is a primary result
    // code.
    sqlite3_extended_result_codes(db, 0);
    // The lambda reads m_database at each call, so the functions see the name that use() sets
    // after this handle opens.
    registerTsqlFunctions(db, [this] { return m_database; });
    // Reading the schema now lets a file that is no database fail the USE, not a later statement.
    char *err = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM main.sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
        error.number = 50000;
        error.message = err ? err : "cannot read the database's schema";
        sqlite3_free(err);
        return false;
    }
    // The new handle replaces m_db only here, so every failure above leaves the previous database
    // current.
    m_db = std::move(handle);
    // The attachments and the temp catalogue tables belonged to the old connection, so both are
    // forgotten.
    m_attached.clear();
    m_catalogReady = false; // made when a statement first names it: a USE stays cheap, as on SQL Server
    return true;
}

// Does nothing until a statement's SQLite text contains temp. Every table is created with IF NOT
// EXISTS, so when the flag stays false inside a transaction, the next statement naming temp. can
// safely run the script again.
void Executor::ensureCatalog(std::string_view sqliteText)
{
    // Catalogue views are translated to temp."sys.…" and temp.sysdatabases.
    if (m_catalogReady || !m_db || !containsNoCase(sqliteText, "temp."))
        return;
    const char *catalog =
        "CREATE TEMP TABLE IF NOT EXISTS sysdatabases(name sysname COLLATE NOCASE, dbid smallint,"
        " sid varbinary(85), mode smallint, status int, status2 int, crdate datetime, reserved datetime,"
        " category int, cmptlevel tinyint, filename nvarchar(260), version smallint);"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.databases\"(name sysname COLLATE NOCASE, database_id int,"
        " create_date datetime, compatibility_level tinyint, collation_name sysname, state tinyint,"
        " state_desc nvarchar(60));"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.tables\"(name sysname COLLATE NOCASE, object_id int,"
        " principal_id int, schema_id int, parent_object_id int, type char(2), type_desc nvarchar(60),"
        " create_date datetime, modify_date datetime);"
        "CREATE TEMP TABLE IF NOT EXISTS \"information_schema.tables\"(TABLE_CATALOG nvarchar(128),"
        " TABLE_SCHEMA nvarchar(128), TABLE_NAME sysname COLLATE NOCASE, TABLE_TYPE varchar(10));"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.schemas\"(name sysname COLLATE NOCASE, schema_id int, principal_id int);"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.columns\"(object_id int, name sysname COLLATE NOCASE, column_id int,"
        " system_type_id tinyint, user_type_id int, max_length smallint, precision tinyint, scale tinyint,"
        " collation_name sysname, is_nullable bit, is_identity bit, is_computed bit);"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.indexes\"(object_id int, name sysname COLLATE NOCASE, index_id int,"
        " type tinyint, type_desc nvarchar(60), is_unique bit, is_primary_key bit, is_unique_constraint bit,"
        " is_disabled bit, has_filter bit);"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.index_columns\"(object_id int, index_id int, index_column_id int,"
        " column_id int, key_ordinal tinyint, is_descending_key bit, is_included_column bit);"
        "CREATE TEMP TABLE IF NOT EXISTS \"sys.triggers\"(name sysname COLLATE NOCASE, object_id int,"
        " parent_id int, type char(2), is_disabled bit, is_instead_of_trigger bit);";
    char *err = nullptr;
    if (sqlite3_exec(m_db.get(), catalog, nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        return; // the statement's own prepare then names what is missing
    }
    // Made inside a transaction, a ROLLBACK would take the tables away again.
    m_catalogReady = sqlite3_get_autocommit(m_db.get()) != 0;
}

bool Executor::use(const std::string &name, SqlError &error)
{
    DatabaseEntry entry;
    if (!m_server.findDatabase(name, entry)) {
        error.number = 911;
        error.message = "Database '" + name + "' does not exist. Make sure that the name is entered correctly.";
        return false;
    }
    if (m_db && entry.name == m_database)
        return true;
    if (m_db && !sqlite3_get_autocommit(m_db.get())) {
        // Each database is its own SQLite file: switching would end the open transaction.
        error.number = 50000;
        error.message = "USE cannot switch databases inside an open transaction on the stand-in server; "
                        "COMMIT or ROLLBACK first.";
        return false;
    }
    // When this fails, openHandle has filled error and the session stays on its old database.
    if (!openHandle(entry.path, error))
        return false;
    // The name is recorded and reported to the server only after the handle has opened.
    m_database = entry.name;
    m_server.setSessionDatabase(m_sessionId, m_database);
    return true;
}

// Returns the schema name under which the tables of name can be reached on this handle. It returns
// an empty string when the database is unknown, has no file path, or ATTACH fails. A database
// already attached since the last USE is returned without attaching it again, and openHandle
// empties that list.
std::string Executor::attachDatabase(const std::string &name)
{
    DatabaseEntry entry;
    if (!m_server.findDatabase(name, entry) || entry.path.empty())
        return {};
    for (const auto &a : m_attached)
        if (a == entry.name)
            return a;
    // The path is quoted as a literal and the name as an identifier, so a quote inside either
    // cannot end it early.
    std::string q = "ATTACH DATABASE " + sql::quoteLiteral(entry.path) + " AS " + sql::quoteIdentifier(entry.name);
    if (sqlite3_exec(m_db.get(), q.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return {};
    m_attached.push_back(entry.name);
    return entry.name;
}

// Refills only the catalogue tables whose names occur in the lowercased statement text. Their rows
// are deleted first, so each query sees the current schema. Errors from these statements are
// ignored.
void Executor::refreshCatalog(const std::string &text)
{
    std::string t = lower(text);
    auto exec = [&](const std::string &q) { sqlite3_exec(m_db.get(), q.c_str(), nullptr, nullptr, nullptr); };
    if (t.find("sysdatabases") != std::string::npos || t.find("sys.databases") != std::string::npos) {
        std::string q = "DELETE FROM temp.sysdatabases; DELETE FROM temp.\"sys.databases\";";
        for (const auto &d : m_server.databases()) {
            // A database without a path is listed under the file name it would have in dataDir;
            // for example, sales becomes dataDir/sales.sqlite.
            std::string path = d.path.empty() ? m_server.options().dataDir + "/" + d.name + ".sqlite" : d.path;
            q += "INSERT INTO "
                 "temp.sysdatabases(name,dbid,mode,status,status2,crdate,category,cmptlevel,filename,version)"
                 " VALUES("
                 + sql::quoteLiteral(d.name) + "," + std::to_string(d.id)
                 + ",0,65544,1627389952,'2024-01-01 00:00:00.000',0,160," + sql::quoteLiteral(path) + ",957);";
            // Every database gets the same fixed creation time, compatibility level, collation and
            // state.
            q += "INSERT INTO temp.\"sys.databases\" VALUES(" + sql::quoteLiteral(d.name) + "," + std::to_string(d.id)
                 + ",'2024-01-01 00:00:00.000',160,'Turkish_CI_AS',0,'ONLINE');";
        }
        exec(q);
    }
    // The schemas table always holds the same three rows.
    if (t.find("sys.schemas") != std::string::npos)
        exec("DELETE FROM temp.\"sys.schemas\"; INSERT INTO temp.\"sys.schemas\" VALUES('dbo', 1, 1), ('sys', 4, 4),"
             " ('INFORMATION_SCHEMA', 3, 3);");
    if (t.find("sys.columns") != std::string::npos || t.find("sys.indexes") != std::string::npos
        || t.find("sys.index_columns") != std::string::npos) {
        // The tables' columns and keys from SQLite's own description. A one-column INTEGER
        // PRIMARY KEY with AUTOINCREMENT is what an IDENTITY column was created as. A primary
        // key is index 1, as a clustered primary key is on SQL Server; other indexes follow.
        const std::string tables =
            " FROM main.sqlite_master m WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
        // object_id is the table's rowid in sqlite_master, and column_id is SQLite's zero-based
        // cid plus one, so cid 2 becomes column 3. Primary-key columns are never nullable. Other
        // indexes take index_id seq + 2, so seq 0 becomes 2, right after the primary key's 1.
        // Origin 'pk' is skipped because row 1 already stands for it, and c.cid >= 0 keeps only
        // entries that name a table column.
        exec("DELETE FROM temp.\"sys.columns\"; DELETE FROM temp.\"sys.indexes\"; DELETE FROM "
             "temp.\"sys.index_columns\";"
             "INSERT INTO temp.\"sys.columns\" SELECT m.rowid, p.name, p.cid + 1, NULL, NULL, NULL, NULL, NULL, NULL,"
             " CASE WHEN p.\"notnull\" OR p.pk > 0 THEN 0 ELSE 1 END,"
             " p.pk = 1 AND upper(p.type) = 'INTEGER' AND instr(upper(m.sql), 'AUTOINCREMENT') > 0"
             "   AND (SELECT count(*) FROM pragma_table_info(m.name) k WHERE k.pk > 0) = 1, 0"
             " FROM main.sqlite_master m, pragma_table_info(m.name) p"
             " WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\';"
             "INSERT INTO temp.\"sys.indexes\" SELECT m.rowid, 'PK_' || m.name, 1, 1, 'CLUSTERED', 1, 1, 0, 0, 0"
             + tables
             + " AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) k WHERE k.pk > 0);"
               "INSERT INTO temp.\"sys.index_columns\" SELECT m.rowid, 1, p.pk, p.cid + 1, p.pk, 0, 0"
               " FROM main.sqlite_master m, pragma_table_info(m.name) p"
               " WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND p.pk > 0;"
               "INSERT INTO temp.\"sys.indexes\" SELECT m.rowid, l.name, l.seq + 2, 2, 'NONCLUSTERED', l.\"unique\", 0,"
               " l.origin = 'u', 0, l.partial FROM main.sqlite_master m, pragma_index_list(m.name) l"
               " WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND l.origin <> 'pk';"
               "INSERT INTO temp.\"sys.index_columns\" SELECT m.rowid, l.seq + 2, c.seqno + 1, c.cid + 1, c.seqno + 1, "
               "0, 0"
               " FROM main.sqlite_master m, pragma_index_list(m.name) l, pragma_index_info(l.name) c"
               " WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND l.origin <> 'pk' AND c.cid >= "
               "0;");
    }
    // A trigger's object_id and parent_id are the sqlite_master rowids of the trigger and of its
    // table, matched by table name without regard to case.
    if (t.find("sys.triggers") != std::string::npos)
        exec("DELETE FROM temp.\"sys.triggers\";"
             "INSERT INTO temp.\"sys.triggers\" SELECT tr.name, tr.rowid, t.rowid, 'TR', 0, 0"
             " FROM main.sqlite_master tr JOIN main.sqlite_master t ON t.type = 'table' AND t.name = tr.tbl_name "
             "COLLATE NOCASE"
             " WHERE tr.type = 'trigger'" // a trigger's further events are kept as name$EVENT
             " AND NOT (tr.name LIKE '%$INSERT' OR tr.name LIKE '%$UPDATE' OR tr.name LIKE '%$DELETE');");
    if (t.find("sys.tables") != std::string::npos || t.find("information_schema.tables") != std::string::npos) {
        // TABLE_CATALOG is the current database's name. Views appear only in
        // information_schema.tables, never in sys.tables.
        exec("DELETE FROM temp.\"sys.tables\"; DELETE FROM temp.\"information_schema.tables\";"
             "INSERT INTO temp.\"sys.tables\" SELECT name, rowid, NULL, 1, 0, 'U ', 'USER_TABLE',"
             " '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000' FROM main.sqlite_master"
             " WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';"
             "INSERT INTO temp.\"information_schema.tables\" SELECT "
             + sql::quoteLiteral(m_database)
             + ", 'dbo', name, CASE type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END FROM main.sqlite_master"
               " WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';");
    }
}

// During the dry pass only the first error is kept, with its line, and nothing is written.
// Otherwise any held DONE goes out marked DONE_MORE ahead of the error token.
void Executor::sendError(const SqlError &error, int line)
{
    if (m_dryRun) {
        if (!m_dryFailed) {
            m_dryFailed = true;
            m_dryError = error;
            m_dryLine = line;
        }
        return;
    }
    flushDone(true);
    writeMessage(*m_out, tds::Error, error.number, error.state, error.severity, error.message,
                 m_server.options().instance, line, m_version);
}

// Follows the same ordering as sendError but has no dry-pass check, so the message is written in
// either pass.
void Executor::sendInfo(int number, const std::string &message, int line)
{
    flushDone(true);
    writeMessage(*m_out, tds::Info, number, 1, 0, message, m_server.options().instance, line, m_version);
}

void Executor::sendEnvChange(std::uint8_t type, const std::string &newValue, const std::string &oldValue)
{
    flushDone(true);
    writeEnvChange(*m_out, type, newValue, oldValue);
}

// Holds one statement's DONE instead of writing it, because whether DONE_MORE belongs on it is
// known only when the next token or the batch end arrives. Any DONE already held is written first,
// with DONE_MORE. The count bit is set only when hasCount is true and NOCOUNT is off; for example,
// an INSERT of 3 rows under NOCOUNT keeps count 3 but not the bit.
void Executor::queueDone(std::uint16_t status, std::uint16_t command, std::uint64_t count, bool hasCount)
{
    if (m_dryRun)
        return;
    flushDone(true);
    m_done.pending = true;
    m_done.status = static_cast<std::uint16_t>(status | (hasCount && !m_noCount ? tds::DoneCount : 0));
    m_done.command = command;
    m_done.count = count;
}

void Executor::flushDone(bool more)
{
    if (!m_done.pending)
        return;
    m_done.pending = false;
    // Inside a remote procedure call the token is DONEINPROC, because the caller ends the reply
    // with DONEPROC.
    writeDone(*m_out, static_cast<std::uint16_t>(m_done.status | (more ? tds::DoneMore : 0)), m_done.command,
              m_done.count, m_version, m_parameters ? tds::DoneInProc : tds::Done);
}

std::size_t Executor::statementEnd(const std::vector<Token> &tokens, std::size_t i) const
{
    // End of a statement the stand-in runs itself: the rest of its line, or a semicolon.
    int line = tokens[i].line;
    std::size_t j = i;
    while (j < tokens.size()) {
        const Token &t = tokens[j];
        if (t.kind == Token::Punct && t.text == ";")
            return j;
        // Only a significant token on a later line ends the statement. For example, with PRINT 'a'
        // followed by SELECT 1 on the next line, the result is the index of SELECT.
        if (t.significant() && t.line != line)
            return j;
        ++j;
    }
    return j;
}

bool Executor::runBatch(std::string_view text, TdsOutput &out, std::uint32_t tdsVersion, const Parameters *parameters)
{
    m_out = &out;
    m_version = tdsVersion;
    m_done = Done{};
    m_parameters = parameters;
    const bool more = parameters != nullptr; // DONEPROC follows
    std::vector<Token> tokens = sql::tokenize(text);

    // A "GO" line is a client's batch separator; the server sees a syntax error and runs nothing.
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (!tokens[k].isWord("go"))
            continue;
        // GO counts only when no significant token precedes it on its line and whatever follows on
        // that line, if anything, is a number such as GO 5. In SELECT go FROM t it stays an
        // ordinary word.
        bool alone = true;
        for (std::size_t b = k; b-- > 0 && tokens[b].line == tokens[k].line;)
            if (tokens[b].significant())
                alone = false;
        std::size_t n = sql::nextSignificant(tokens, k + 1);
        if (n < tokens.size() && tokens[n].line == tokens[k].line && tokens[n].kind != Token::Number)
            alone = false;
        if (alone) {
            SqlError e{102, 15, 1, "Incorrect syntax near 'GO'."};
            sendError(e, tokens[k].line);
            queueDone(tds::DoneError, 0, 0, false);
            // The batch ends here, before either pass, so no statement runs.
            flushDone(more);
            return false;
        }
    }

    // In the dry pass the handlers only parse, sendError keeps the first error, and queueDone
    // writes nothing.
    m_dryRun = true;
    m_dryFailed = false;
    runStatements(tokens);
    m_dryRun = false;
    if (m_dryFailed) {
        sendError(m_dryError, m_dryLine);
        queueDone(tds::DoneError, 0, 0, false);
        flushDone(more);
        return false;
    }
    // The real pass; runStatements leaves its outcome in m_ok.
    m_ok = true;
    runStatements(tokens);
    const bool ok = m_ok;
    if (out.interrupted()) {
        // After a cancel the held DONE is dropped instead of written.
        m_done = Done{};
        return false; // the caller acknowledges the cancel
    }
    // A held DONE is written last, carrying DONE_MORE only inside a procedure. When none is held,
    // a plain batch still gets a final DONE with status 0, while a procedure's reply is left for
    // the caller's DONEPROC.
    if (m_done.pending)
        flushDone(more);
    else if (!more) {
        queueDone(0, 0, 0, false);
        flushDone(false);
    }
    return ok;
}

// Each handler moves i past its statement, and a false return ends the loop. The order of the
// tests decides which handler owns a statement: CREATE or DROP DATABASE before other DDL, SAVE and
// a ROLLBACK naming a savepoint before the transaction handler, CREATE TRIGGER before the OUTPUT
// check, and anything left over goes to SQLite.
void Executor::runStatements(const std::vector<Token> &tokens)
{
    std::size_t i = 0;
    bool ok = true;
    bool raised = false; // RAISERROR's error, which XACT_ABORT leaves alone
    while (ok) {
        i = sql::nextSignificant(tokens, i);
        if (i >= tokens.size())
            break;
        const Token &t = tokens[i];
        if (t.kind == Token::Punct && t.text == ";") {
            ++i;
            continue;
        }
        std::size_t second = sql::nextSignificant(tokens, i + 1);
        if (t.isWord("use"))
            ok = runUse(tokens, i);
        else if (t.isWord("set"))
            ok = runSet(tokens, i);
        else if ((t.isWord("create") || t.isWord("drop")) && second < tokens.size()
                 && tokens[second].isWord("database"))
            ok = runDatabaseDdl(tokens, i, t.isWord("create"));
        else if (t.isWord("standin"))
            ok = runControl(tokens, i);
        else if (t.isWord("print"))
            ok = runPrint(tokens, i);
        else if (t.isWord("waitfor"))
            ok = runWaitfor(tokens, i);
        else if (t.isWord("raiserror")) {
            ok = runRaiserror(tokens, i);
            // Because a false return ends the loop at once, raised is true afterwards only when
            // RAISERROR is the statement that stopped it.
            raised = !ok;
        } else if (t.isWord("kill"))
            ok = runKill(tokens, i);
        else if (t.isWord("save") || (t.isWord("rollback") && savepointName(tokens, i) < tokens.size()))
            ok = runSavepoint(tokens, i);
        else if (startsTransactionStatement(tokens, i))
            ok = runTransaction(tokens, i);
        else if (t.isWord("create") && second < tokens.size() && tokens[second].isWord("trigger"))
            ok = runCreateTrigger(tokens, i);
        else if (const std::size_t output = outputClause(tokens, i); output < tokens.size())
            ok = runOutputDml(tokens, i, output);
        else
            ok = runSqlite(tokens, i);
        // Stops on a broken or cancelled output even when the statement itself succeeded.
        if (m_out->failed() || m_out->interrupted())
            break;
    }
    // The dry pass leaves m_ok and the open transaction untouched.
    if (m_dryRun)
        return;
    m_ok = ok;
    // As on SQL Server: with XACT_ABORT on, a run-time error ends the whole
    // transaction. Syntax errors (the first pass) and RAISERROR do not.
    if (!ok && !raised && m_xactAbort && m_db && !sqlite3_get_autocommit(m_db.get()))
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace yorsabat::standin

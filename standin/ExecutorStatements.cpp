// The executor's statement handlers: USE, SET, CREATE / DROP DATABASE,
// transactions and the stand-in's own statements, PRINT, and everything
// SQLite runs as written.
#include "Executor.h"

#include "Server.h"
#include "TdsOutput.h"
#include "Text.h"

#include <sqlite3.h>

namespace yorsabat::standin {

using sql::Token;

bool Executor::runUse(const std::vector<Token> &tokens, std::size_t &i)
{
    int line = tokens[i].line;
    std::size_t n = sql::nextSignificant(tokens, i + 1);
    if (n >= tokens.size() || !(tokens[n].kind == Token::Word || tokens[n].kind == Token::QuotedId)) {
        SqlError e{102, 15, 1, "Incorrect syntax near '" + std::string(n < tokens.size() ? tokens[n].text : "USE") + "'."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::string name = tokens[n].name();
    i = n + 1;
    if (m_dryRun)
        return true;
    std::string old = m_database;
    SqlError error;
    if (!use(name, error)) {
        sendError(error, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    sendEnvChange(1, m_database, old);
    sendInfo(5701, "Changed database context to '" + m_database + "'.", line);
    queueDone(0, 0, 0, false);
    return true;
}

bool Executor::runSet(const std::vector<Token> &tokens, std::size_t &i)
{
    // SET option[, option...] {ON | OFF | value}: accepted; NOCOUNT is honoured.
    std::size_t n = sql::nextSignificant(tokens, i + 1);
    if (n < tokens.size() && tokens[n].kind == Token::Variable) {
        SqlError e{137, 15, 2, "Must declare the scalar variable \"" + std::string(tokens[n].text) + "\"."};
        sendError(e, tokens[i].line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::vector<std::string> words;
    std::size_t j = n;
    while (j < tokens.size()) {
        const Token &t = tokens[j];
        if (!t.significant()) {
            ++j;
            continue;
        }
        if (t.kind == Token::Punct && t.text == ",") {
            ++j;
            continue;
        }
        if (t.kind == Token::Punct && t.text == ";")
            break;
        if (!words.empty() && (t.line != tokens[i].line || sql::startsStatement(tokens, j)))
            break; // options end with their line or where the next statement starts
        words.push_back(lower(t.text));
        ++j;
        if (words.size() >= 2 && (words.back() == "on" || words.back() == "off" || t.kind == Token::Number ||
                                  t.kind == Token::String))
            break;
    }
    i = j;
    if (!words.empty() && words.front() == "nocount" && words.size() >= 2)
        m_noCount = words.back() == "on";
    queueDone(0, 0, 0, false);
    return true;
}

bool Executor::runDatabaseDdl(const std::vector<Token> &tokens, std::size_t &i, bool create)
{
    int line = tokens[i].line;
    std::size_t kw = sql::nextSignificant(tokens, i + 1);
    std::size_t n = sql::nextSignificant(tokens, kw + 1);
    if (n >= tokens.size() || !(tokens[n].kind == Token::Word || tokens[n].kind == Token::QuotedId)) {
        SqlError e{102, 15, 1, "Incorrect syntax near 'DATABASE'."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::string name = tokens[n].name();
    i = n + 1;
    if (m_dryRun)
        return true;
    SqlError e;
    bool ok = create ? m_server.createDatabase(name, e.number, e.message)
                     : m_server.dropDatabase(name, m_sessionId, e.number, e.message);
    if (!ok) {
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

bool Executor::runControl(const std::vector<Token> &tokens, std::size_t &i)
{
    // STANDIN FAULT {DELAY ms | CLOSE AFTER n | REFUSE LOGINS {ON|OFF} | NONE}
    int line = tokens[i].line;
    std::size_t end = statementEnd(tokens, i);
    std::vector<std::string> w;
    for (std::size_t k = i + 1; k < end; ++k)
        if (tokens[k].significant())
            w.push_back(lower(tokens[k].text));
    i = end;
    if (m_dryRun)
        return true;
    auto number = [](const std::string &s, int &v) {
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
            return false;
        v = std::stoi(s);
        return true;
    };
    int v = 0;
    bool ok = false;
    if (w.size() >= 2 && w[0] == "fault") {
        if (w.size() == 3 && w[1] == "delay" && number(w[2], v)) {
            m_server.delayMs = v;
            ok = true;
        } else if (w.size() == 4 && w[1] == "close" && w[2] == "after" && number(w[3], v)) {
            m_server.closeAfterBatches = v;
            ok = true;
        } else if (w.size() == 4 && w[1] == "refuse" && w[2] == "logins" && (w[3] == "on" || w[3] == "off")) {
            m_server.refuseLogins = w[3] == "on";
            ok = true;
        } else if (w.size() == 2 && w[1] == "none") {
            m_server.delayMs = 0;
            m_server.closeAfterBatches = 0;
            m_server.refuseLogins = false;
            ok = true;
        }
    }
    if (!ok) {
        SqlError e{102, 15, 1, "Incorrect syntax near 'STANDIN'. Expected STANDIN FAULT {DELAY ms | CLOSE AFTER n | "
                               "REFUSE LOGINS {ON|OFF} | NONE}."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

bool Executor::runPrint(const std::vector<Token> &tokens, std::size_t &i)
{
    int line = tokens[i].line;
    std::size_t end = statementEnd(tokens, i);
    std::size_t from = sql::nextSignificant(tokens, i + 1);
    sql::Context ctx;
    ctx.currentDatabase = m_database;
    auto tr = sql::translate(tokens, from, end, ctx);
    i = end;
    if (m_dryRun)
        return true;
    std::string q = "SELECT " + tr.text;
    SqliteStatement stmt;
    int rc = prepareSqlite(m_db.get(), q, stmt);
    if (rc == SQLITE_OK && stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::string message = sqliteColumnText(stmt.get(), 0);
        sendInfo(0, message, line);
        queueDone(0, 0, 0, false);
        return true;
    }
    SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, from, end);
    sendError(e, line);
    queueDone(tds::DoneError, 0, 0, false);
    return false;
}

bool Executor::runSqlite(const std::vector<Token> &tokens, std::size_t &i)
{
    sql::Context ctx;
    ctx.currentDatabase = m_database;
    if (!m_dryRun)
        ctx.attach = [this](const std::string &db) { return attachDatabase(db); };
    ctx.lastRowCount = m_lastRowCount;
    ctx.serverName = m_server.options().instance;
    ctx.version = Server::versionText();
    ctx.spid = m_sessionId;
    int line = tokens[i].line;
    const Token &first = tokens[i];

    std::size_t end = sql::reservedStatementEnd(tokens, i);
    sql::Translation tr = sql::translate(tokens, i, end, ctx);
    SqliteStatement statement;
    const char *tail = nullptr;
    int rc = prepareSqlite(m_db.get(), tr.text, statement, &tail);
    if (rc != SQLITE_OK) {
        // T-SQL needs no semicolons: when SQLite stops at the first word of a next statement, cut there.
        int offset = sqlite3_error_offset(m_db.get());
        if (offset > 0) {
            std::size_t at = tr.tokenAt(static_cast<std::size_t>(offset));
            if (at > i && at < tokens.size() && tokens[at].depth == 0 && sql::startsStatement(tokens, at)) {
                end = at;
                tr = sql::translate(tokens, i, end, ctx);
                rc = prepareSqlite(m_db.get(), tr.text, statement, &tail);
            }
        }
    }
    if (rc != SQLITE_OK) {
        SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, i, end);
        if (m_dryRun && e.number != 102 && e.number != 105) {
            // Names are resolved when the statement runs (an earlier one may create them);
            // the first pass cannot see past this statement.
            return false;
        }
        int offset = sqlite3_error_offset(m_db.get());
        if (offset >= 0)
            line = tokens[tr.tokenAt(static_cast<std::size_t>(offset))].line;
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::size_t consumed = static_cast<std::size_t>(tail - tr.text.c_str());
    std::size_t next = consumed >= tr.text.size() ? end : tr.tokenAt(consumed);
    if (next <= i)
        next = end;
    i = next;
    if (!statement)
        return true; // only comments
    if (m_dryRun)
        return true;
    sqlite3_stmt *stmt = statement.get();

    const int params = sqlite3_bind_parameter_count(stmt);
    for (int p = 1; p <= params; ++p) {
        const char *name = sqlite3_bind_parameter_name(stmt, p);
        const Cell *value = nullptr;
        if (m_parameters && name)
            for (const auto &[given, cell] : *m_parameters)
                if (equalsNoCase(given, name))
                    value = &cell;
        if (!value) {
            SqlError e{137, 15, 2, "Must declare the scalar variable \"" + std::string(name ? name : "?") + "\"."};
            sendError(e, line);
            queueDone(tds::DoneError, 0, 0, false);
            return false;
        }
        switch (value->type) {
        case SQLITE_INTEGER: sqlite3_bind_int64(stmt, p, value->i); break;
        case SQLITE_FLOAT: sqlite3_bind_double(stmt, p, value->d); break;
        case SQLITE_TEXT:
            sqlite3_bind_text(stmt, p, value->s.data(), static_cast<int>(value->s.size()), SQLITE_TRANSIENT);
            break;
        case SQLITE_BLOB:
            sqlite3_bind_blob(stmt, p, value->s.data(), static_cast<int>(value->s.size()), SQLITE_TRANSIENT);
            break;
        default: sqlite3_bind_null(stmt, p); break;
        }
    }
    refreshCatalog(tr.text);

    bool ok;
    if (sqlite3_column_count(stmt) > 0) {
        ok = streamResult(stmt, line);
    } else {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, first.pos, next);
            sendError(e, line);
            queueDone(tds::DoneError, 0, 0, false);
            ok = false;
        } else {
            bool dml = first.isWord("insert") || first.isWord("update") || first.isWord("delete") || first.isWord("replace");
            std::uint16_t cmd = first.isWord("insert") ? tds::CmdInsert : first.isWord("update") ? tds::CmdUpdate
                                : first.isWord("delete") ? tds::CmdDelete : 0;
            std::int64_t count = dml ? sqlite3_changes(m_db.get()) : 0;
            if (dml)
                m_lastRowCount = count;
            queueDone(0, cmd, static_cast<std::uint64_t>(count), dml);
            ok = true;
        }
    }
    return ok;
}

} // namespace yorsabat::standin

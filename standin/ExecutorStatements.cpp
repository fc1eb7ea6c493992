// The executor's statement handlers: USE, SET, CREATE / DROP DATABASE,
// transactions and the stand-in's own statements, PRINT, WAITFOR DELAY,
// RAISERROR, KILL, and everything SQLite runs as written.
#include "Executor.h"

#include "Server.h"
#include "TdsOutput.h"
#include "Text.h"

#include <sqlite3.h>

#include <cstdlib>

namespace yorsabat::standin {

using sql::Token;

// Reads the database name after USE and moves i past it; a dry run stops after that syntax check.
// On success the client gets an ENVCHANGE of type 1 with the new and old names, message 5701 and a
// DONE.
bool Executor::runUse(const std::vector<Token> &tokens, std::size_t &i)
{
    int line = tokens[i].line;
    std::size_t n = sql::nextSignificant(tokens, i + 1);
    // A missing or non-name token is error 102, quoted near that token, or near 'USE' when the
    // batch ends.
    if (n >= tokens.size() || !(tokens[n].kind == Token::Word || tokens[n].kind == Token::QuotedId)) {
        SqlError e{102, 15, 1,
                   "Incorrect syntax near '" + std::string(n < tokens.size() ? tokens[n].text : "USE") + "'."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::string name = tokens[n].name();
    i = n + 1;
    if (m_dryRun)
        return true;
    // The old name is taken before use() changes m_database, so the ENVCHANGE can carry it.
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

// SET @variable is refused with error 137. Otherwise i ends after the last word gathered and a
// DONE is queued, with no error for options it does not know.
bool Executor::runSet(const std::vector<Token> &tokens, std::size_t &i)
{
    // SET option[, option...] {ON | OFF | value}: accepted; NOCOUNT and XACT_ABORT are honoured.
    std::size_t n = sql::nextSignificant(tokens, i + 1);
    if (n < tokens.size() && tokens[n].kind == Token::Variable) {
        SqlError e{137, 15, 2, "Must declare the scalar variable \"" + std::string(tokens[n].text) + "\"."};
        sendError(e, tokens[i].line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    std::vector<std::string> words;
    std::size_t j = n;
    // Commas and non-significant tokens are skipped. Gathering stops at a semicolon, at a later
    // line or a next statement, or once two words are in and the last is ON, OFF, a number or a
    // string. "SET ANSI_NULLS, QUOTED_IDENTIFIER ON" gathers ansi_nulls, quoted_identifier and on.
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
        if (words.size() >= 2
            && (words.back() == "on" || words.back() == "off" || t.kind == Token::Number || t.kind == Token::String))
            break;
    }
    i = j;
    // Only the first option word and the last word are compared, so in a list only a leading
    // NOCOUNT or XACT_ABORT takes effect. NOCOUNT is set during a dry run as well; XACT_ABORT is
    // not.
    if (!words.empty() && words.front() == "nocount" && words.size() >= 2)
        m_noCount = words.back() == "on";
    if (!words.empty() && words.front() == "xact_abort" && words.size() >= 2 && !m_dryRun)
        m_xactAbort = words.back() == "on";
    queueDone(0, 0, 0, false);
    return true;
}

// The token after CREATE or DROP is skipped without being checked, and the one after it is the
// name. The server does the work and fills the error's number and message on failure; a drop also
// receives this session's id.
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

// Lowercases the significant words up to the statement end and moves i there before anything is
// checked, so a dry run accepts any text here. A form that does not match sets no fault and
// reports error 102 with the grammar.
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
    // Accepts digits only and at most nine of them, so std::stoi stays within int: "1500" gives
    // 1500, while "-1" and "1234567890" are refused.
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
        SqlError e{102, 15, 1,
                   "Incorrect syntax near 'STANDIN'. Expected STANDIN FAULT {DELAY ms | CLOSE AFTER n | "
                   "REFUSE LOGINS {ON|OFF} | NONE}."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

// Translates the expression after PRINT, runs it as SELECT <expression>, and sends the first
// column of the first row as an informational message with number 0. i moves to the statement end
// before a dry run returns.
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
    ensureCatalog(q);
    int rc = prepareSqlite(m_db.get(), q, stmt);
    if (rc == SQLITE_OK && stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::string message = sqliteColumnText(stmt.get(), 0);
        sendInfo(0, message, line);
        queueDone(0, 0, 0, false);
        return true;
    }
    // Passing the PRINT range lets an unclosed string at its end be reported as error 105.
    SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, from, end);
    sendError(e, line);
    queueDone(tds::DoneError, 0, 0, false);
    return false;
}

// Translates the T-SQL from i into SQLite text, prepares it, binds parameters by name and runs it,
// streaming rows when the statement has columns. i moves to the first token SQLite did not
// consume. Each outcome queues a DONE or an error, and an INSERT, UPDATE or DELETE without result
// columns then fires triggers.
bool Executor::runSqlite(const std::vector<Token> &tokens, std::size_t &i)
{
    sql::Context ctx;
    ctx.currentDatabase = m_database;
    // Only a real run may attach databases named in the statement.
    if (!m_dryRun)
        ctx.attach = [this](const std::string &db) { return attachDatabase(db); };
    ctx.lastRowCount = m_lastRowCount;
    ctx.serverName = m_server.options().instance;
    ctx.version = Server::versionText();
    ctx.spid = m_sessionId;
    ctx.tranCount = tranCount();
    int line = tokens[i].line;
    const Token &first = tokens[i];

    // The first cut ends at reservedStatementEnd; it may shrink below when SQLite fails at the
    // start of a next statement.
    std::size_t end = sql::reservedStatementEnd(tokens, i);
    sql::Translation tr = sql::translate(tokens, i, end, ctx);
    SqliteStatement statement;
    const char *tail = nullptr;
    ensureCatalog(tr.text);
    int rc = prepareSqlite(m_db.get(), tr.text, statement, &tail);
    if (rc != SQLITE_OK) {
        // T-SQL needs no semicolons: when SQLite stops at the first word of a next statement, cut there.
        int offset = sqlite3_error_offset(m_db.get());
        if (offset > 0) {
            std::size_t at = tr.tokenAt(static_cast<std::size_t>(offset));
            // The cut is taken only at a top-level token after i that starts a statement. In
            // "SELECT 1 SELECT 2", an error at the second SELECT ends this statement there, and
            // the shorter text is translated and prepared again.
            if (at > i && at < tokens.size() && tokens[at].depth == 0 && sql::startsStatement(tokens, at)) {
                end = at;
                tr = sql::translate(tokens, i, end, ctx);
                rc = prepareSqlite(m_db.get(), tr.text, statement, &tail);
            }
        }
    }
    if (rc != SQLITE_OK) {
        SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, i, end);
        // In a dry run only syntax errors 102 and 105 are reported; other errors return false with
        // nothing sent.
        if (m_dryRun && e.number != 102 && e.number != 105) {
            // Names are resolved when the statement runs (an earlier one may create them);
            // the first pass cannot see past this statement.
            return false;
        }
        // The error's line is that of the token at SQLite's error offset, when SQLite gives one.
        int offset = sqlite3_error_offset(m_db.get());
        if (offset >= 0)
            line = tokens[tr.tokenAt(static_cast<std::size_t>(offset))].line;
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    // tail marks where SQLite stopped preparing. When the translated text holds more than one
    // statement, i resumes at the token behind that point. If that token would not lie past i, the
    // range end is used instead.
    std::size_t consumed = static_cast<std::size_t>(tail - tr.text.c_str());
    std::size_t next = consumed >= tr.text.size() ? end : tr.tokenAt(consumed);
    if (next <= i)
        next = end;
    i = next;
    // Text holding only comments prepares to no statement.
    if (!statement)
        return true; // only comments
    if (m_dryRun)
        return true;
    sqlite3_stmt *stmt = statement.get();

    const int params = sqlite3_bind_parameter_count(stmt);
    // Parameters are numbered from 1, and each name is compared case-insensitively with the given
    // parameters; the last match wins. An unnamed parameter or one with no value is error 137,
    // reported before anything runs.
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
        case SQLITE_INTEGER:
            sqlite3_bind_int64(stmt, p, value->i);
            break;
        case SQLITE_FLOAT:
            sqlite3_bind_double(stmt, p, value->d);
            break;
        case SQLITE_TEXT:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Cell need not outlive the
            // statement.
            sqlite3_bind_text(stmt, p, value->s.data(), static_cast<int>(value->s.size()), SQLITE_TRANSIENT);
            break;
        case SQLITE_BLOB:
            sqlite3_bind_blob(stmt, p, value->s.data(), static_cast<int>(value->s.size()), SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_bind_null(stmt, p);
            break;
        }
    }
    refreshCatalog(tr.text);

    bool ok;
    // The command is read from the first word. REPLACE counts as DML for the row count but has no
    // DONE command, so it fires no triggers.
    const bool dml =
        first.isWord("insert") || first.isWord("update") || first.isWord("delete") || first.isWord("replace");
    const std::uint16_t cmd = first.isWord("insert")   ? tds::CmdInsert
                              : first.isWord("update") ? tds::CmdUpdate
                              : first.isWord("delete") ? tds::CmdDelete
                                                       : 0;
    if (sqlite3_column_count(stmt) > 0) {
        // A SELECT, or an INSERT, UPDATE or DELETE with OUTPUT (RETURNING here): the rows it wrote.
        ok = streamResult(stmt, line, dml ? cmd : tds::CmdSelect);
    } else {
        // A statement without columns is stepped until it stops, and any rows are discarded.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            SqlError e = mapError(rc, sqlite3_errmsg(m_db.get()), tokens, first.pos, next);
            sendError(e, line);
            queueDone(tds::DoneError, 0, 0, false);
            ok = false;
        } else {
            // sqlite3_changes gives the rows changed by the most recent INSERT, UPDATE or DELETE;
            // only DML updates the last row count.
            std::int64_t count = dml ? sqlite3_changes(m_db.get()) : 0;
            if (dml)
                m_lastRowCount = count;
            queueDone(0, cmd, static_cast<std::uint64_t>(count), dml);
            ok = true;
            // Triggers run after this statement's DONE is queued and are given the index of its
            // first token.
            if (dml && cmd != 0)
                ok = fireTriggers(tokens, static_cast<std::size_t>(&first - tokens.data()));
        }
    }
    return ok;
}

namespace {

// The text of a string literal token ('...' or N'...'), quotes undoubled.
std::string literalText(const Token &t)
{
    // Strips an N prefix and one quote at each end, then collapses doubled quotes: N'it''s' gives
    // it's.
    std::string_view body = t.text;
    if (!body.empty() && (body.front() == 'N' || body.front() == 'n'))
        body.remove_prefix(1);
    if (!body.empty() && body.front() == '\'')
        body.remove_prefix(1);
    if (!body.empty() && body.back() == '\'')
        body.remove_suffix(1);
    std::string out;
    for (std::size_t k = 0; k < body.size(); ++k) {
        out.push_back(body[k]);
        if (body[k] == '\'' && k + 1 < body.size() && body[k + 1] == '\'')
            ++k;
    }
    return out;
}

// "hh:mm[:ss[.fff]]" in milliseconds, -1 when it is not such a time.
long long delayMilliseconds(const std::string &text)
{
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t k = 0;
    long long fraction = 0;
    while (count < 3) {
        std::size_t start = k;
        int v = 0;
        // Each part is one or two digits. Up to three parts are separated by colons, and at least
        // two are needed.
        while (k < text.size() && text[k] >= '0' && text[k] <= '9' && k - start < 2)
            v = v * 10 + (text[k++] - '0');
        if (k == start)
            return -1;
        parts[count++] = v;
        if (k < text.size() && text[k] == ':' && count < 3) {
            ++k;
            continue;
        }
        break;
    }
    if (count < 2)
        return -1;
    // A fraction is allowed only after seconds. Its first three digits count as milliseconds and
    // later ones are read but dropped, so .5 gives 500 and .1239 gives 123.
    if (count == 3 && k < text.size() && text[k] == '.') {
        ++k;
        int digits = 0;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            if (digits < 3)
                fraction = fraction * 10 + (text[k] - '0');
            ++digits;
            ++k;
        }
        if (digits == 0)
            return -1;
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    // The whole text must be used, and hours, minutes and seconds must stay within 23, 59 and 59.
    // "00:01:30.5" gives 90 seconds, 90000 ms, plus 500, for 90500.
    if (k != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return -1;
    return ((parts[0] * 60LL + parts[1]) * 60 + parts[2]) * 1000 + fraction;
}

} // namespace

// Checks for DELAY and a string literal, moves i past the literal, and rejects with error 148 a
// time that delayMilliseconds cannot read.
bool Executor::runWaitfor(const std::vector<Token> &tokens, std::size_t &i)
{
    // WAITFOR DELAY 'hh:mm[:ss[.fff]]': the answer waits, and ATTENTION ends the wait.
    int line = tokens[i].line;
    std::size_t kw = sql::nextSignificant(tokens, i + 1);
    std::size_t lit = sql::nextSignificant(tokens, kw + 1);
    if (kw >= tokens.size() || !tokens[kw].isWord("delay") || lit >= tokens.size()
        || tokens[lit].kind != Token::String) {
        // On bad syntax, i still moves past the token where a literal was expected, or to the end.
        i = lit < tokens.size() ? lit + 1 : tokens.size();
        SqlError e{102, 15, 1, "Incorrect syntax near 'WAITFOR'. The stand-in knows WAITFOR DELAY 'hh:mm:ss' only."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    i = lit + 1;
    const std::string text = literalText(tokens[lit]);
    const long long ms = delayMilliseconds(text);
    if (ms < 0) {
        SqlError e{148, 15, 1, "Incorrect time syntax in time string '" + text + "' used with WAITFOR."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    if (m_dryRun)
        return true;
    flushDone(true);
    // The longest time, 23:59:59.999, is 86399999 ms and fits in int. When m_wait reports an
    // interruption, the output is marked interrupted and no DONE is queued here.
    if (m_wait && m_wait(static_cast<int>(ms))) {
        m_out->interrupt();
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

// Collects the arguments in parentheses, extends i over any WITH options, and requires a string, a
// number and a number first; variables or expressions there are a syntax error. Further arguments
// are collected but not used.
bool Executor::runRaiserror(const std::vector<Token> &tokens, std::size_t &i)
{
    // RAISERROR ('text', severity, state) [WITH ...]: below severity 11 an
    // informational message, from 11 on an error.
    int line = tokens[i].line;
    std::vector<const Token *> args;
    std::size_t k = sql::nextSignificant(tokens, i + 1);
    bool ok = k < tokens.size() && tokens[k].kind == Token::Punct && tokens[k].text == "(";
    if (ok) {
        // Commas are skipped, and k reaching the token count means no closing parenthesis was
        // found.
        for (k = sql::nextSignificant(tokens, k + 1); k < tokens.size(); k = sql::nextSignificant(tokens, k + 1)) {
            const Token &t = tokens[k];
            if (t.kind == Token::Punct && t.text == ")")
                break;
            if (t.kind == Token::Punct && t.text == ",")
                continue;
            args.push_back(&t);
        }
        ok = k < tokens.size() && args.size() >= 3 && args[0]->kind == Token::String && args[1]->kind == Token::Number
             && args[2]->kind == Token::Number;
    }
    std::size_t end = k < tokens.size() ? k + 1 : tokens.size();
    std::size_t with = sql::nextSignificant(tokens, end);
    if (with < tokens.size() && tokens[with].isWord("with")) { // WITH NOWAIT, LOG, SETERROR
        end = with + 1;
        // Option words are taken while commas join them, and a word that starts a statement ends
        // the list.
        for (std::size_t n = sql::nextSignificant(tokens, end);
             n < tokens.size() && tokens[n].kind == Token::Word && !sql::startsStatement(tokens, n);
             n = sql::nextSignificant(tokens, end)) {
            end = n + 1;
            std::size_t comma = sql::nextSignificant(tokens, end);
            if (comma < tokens.size() && tokens[comma].kind == Token::Punct && tokens[comma].text == ",")
                end = comma + 1;
            else
                break;
        }
    }
    i = end;
    if (!ok) {
        SqlError e{102, 15, 1, "Incorrect syntax near 'RAISERROR'."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    if (m_dryRun)
        return true;
    const std::string message = literalText(*args[0]);
    const int severity = std::atoi(std::string(args[1]->text).c_str());
    const int state = std::atoi(std::string(args[2]->text).c_str());
    // Severity 10 or less goes out as an informational message numbered 50000 with the given
    // state. Severity 11 and above becomes error 50000 with a DoneError, so RAISERROR('x', 16, 1)
    // returns false.
    if (severity <= 10) {
        flushDone(true);
        writeMessage(*m_out, tds::Info, 50000, state, severity, message, m_server.options().instance, line, m_version);
        queueDone(0, 0, 0, false);
        return true;
    }
    SqlError e{50000, severity, state, message};
    sendError(e, line);
    queueDone(tds::DoneError, 0, 0, false);
    return false;
}

// Requires a number after KILL and moves i past it. Killing this session is error 6104, and an id
// the server does not kill is error 6106.
bool Executor::runKill(const std::vector<Token> &tokens, std::size_t &i)
{
    // KILL spid: drops another session's connection.
    int line = tokens[i].line;
    std::size_t n = sql::nextSignificant(tokens, i + 1);
    if (n >= tokens.size() || tokens[n].kind != Token::Number) {
        i = n < tokens.size() ? n + 1 : tokens.size();
        SqlError e{102, 15, 1, "Incorrect syntax near 'KILL'."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    i = n + 1;
    if (m_dryRun)
        return true;
    const int spid = std::atoi(std::string(tokens[n].text).c_str());
    if (spid == m_sessionId) {
        SqlError e{6104, 16, 1, "Cannot use KILL to kill your own process."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    if (!m_server.killSession(spid)) {
        SqlError e{6106, 16, 2, "Process ID " + std::to_string(spid) + " is not an active process ID."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    }
    queueDone(0, 0, 0, false);
    return true;
}

} // namespace yorsabat::standin

// BEGIN / COMMIT / ROLLBACK TRANSACTION counted as SQL Server counts them:
// SQLite keeps one transaction, @@TRANCOUNT nests over it.
#include "Executor.h"

#include "TdsOutput.h"

#include <sqlite3.h>

#include <algorithm>

namespace yorsabat::standin {

using sql::Token;

namespace {

// Maps T-SQL's nested BEGIN, COMMIT and ROLLBACK TRANSACTION onto SQLite's single transaction.
// startsTransactionStatement tells a caller whether a statement belongs here, and leaves a named
// ROLLBACK to the savepoint handler. runTransaction consumes the keywords and the optional name,
// and tracks the nesting depth in m_tranCount. Before each change it refreshes that counter from
// tranCount(), which reads SQLite's autocommit state. SQLite sees BEGIN only when the depth goes
// from 0 to 1, COMMIT only when it goes from 1 to 0, and ROLLBACK at any depth.
bool isTransactionWord(const Token &t) { return t.isWord("tran") || t.isWord("transaction") || t.isWord("work"); }

// A transaction or savepoint name after the keywords (not the next statement).
bool isNameAt(const std::vector<Token> &tokens, std::size_t i)
{
    if (i >= tokens.size())
        return false;
    const Token &t = tokens[i];
    const bool nameLike = t.kind == Token::Word || t.kind == Token::QuotedId || t.kind == Token::Variable;
    // A word that begins a statement, such as SELECT after BEGIN TRAN, is the next statement and
    // not a name.
    return nameLike && !sql::startsStatement(tokens, i);
}

} // namespace

bool startsTransactionStatement(const std::vector<Token> &tokens, std::size_t i)
{
    const Token &t = tokens[i];
    const std::size_t next = sql::nextSignificant(tokens, i + 1);
    // BEGIN counts here only with TRAN or TRANSACTION after it; WORK is not accepted after BEGIN.
    if (t.isWord("begin"))
        return next < tokens.size() && (tokens[next].isWord("tran") || tokens[next].isWord("transaction"));
    if (t.isWord("commit"))
        return true;
    if (!t.isWord("rollback"))
        return false;
    // ROLLBACK with a name (a savepoint) is not counted here.
    const std::size_t name =
        next < tokens.size() && isTransactionWord(tokens[next]) ? sql::nextSignificant(tokens, next + 1) : next;
    return !isNameAt(tokens, name);
}

int Executor::tranCount() const
{
    // With no database, or with SQLite in autocommit mode, no transaction is open, whatever
    // m_tranCount says.
    if (!m_db || sqlite3_get_autocommit(m_db.get()))
        return 0;
    // An open SQLite transaction counts as at least one level, even while m_tranCount is zero.
    return std::max(1, m_tranCount);
}

bool Executor::runTransaction(const std::vector<Token> &tokens, std::size_t &i)
{
    const Token &first = tokens[i];
    const int line = first.line;
    std::size_t j = sql::nextSignificant(tokens, i + 1);
    if (j < tokens.size() && isTransactionWord(tokens[j]))
        j = sql::nextSignificant(tokens, j + 1);
    // The optional name is only skipped, one token; it plays no part in the nesting.
    if (isNameAt(tokens, j))
        j = j + 1;
    i = j;
    // A dry run only consumes the tokens and leaves both the counter and SQLite untouched.
    if (m_dryRun)
        return true;

    m_tranCount = tranCount();
    const char *sqliteText = nullptr;
    if (first.isWord("begin")) {
        if (m_tranCount == 0)
            sqliteText = "BEGIN";
        ++m_tranCount;
    } else if (m_tranCount == 0) {
        const bool commit = first.isWord("commit");
        SqlError e{commit ? 3902 : 3903, 16, 1,
                   commit ? "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."
                          : "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."};
        sendError(e, line);
        queueDone(tds::DoneError, 0, 0, false);
        return false;
    } else if (first.isWord("commit")) {
        // Only the outermost COMMIT makes the work durable.
        if (--m_tranCount == 0)
            sqliteText = "COMMIT";
    } else {
        m_tranCount = 0; // ROLLBACK without a name undoes every level
        sqliteText = "ROLLBACK";
    }
    if (sqliteText) {
        char *message = nullptr;
        // On failure the counter is re-read from SQLite's state, so it matches what is actually
        // open.
        if (sqlite3_exec(m_db.get(), sqliteText, nullptr, nullptr, &message) != SQLITE_OK) {
            SqlError e{50000, 16, 1, message ? message : "transaction statement failed"};
            sqlite3_free(message);
            m_tranCount = tranCount();
            sendError(e, line);
            queueDone(tds::DoneError, 0, 0, false);
            return false;
        }
    }
    queueDone(0, 0, 0, false);
    return true;
}

} // namespace yorsabat::standin

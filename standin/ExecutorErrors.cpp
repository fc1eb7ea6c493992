// SQLite's error messages as the errors SQL Server gives for the same fault.
#include "Executor.h"

#include <sqlite3.h>

namespace yorsabat::standin {

using sql::Token;

namespace {

// Assumes the caller has already checked that message starts with prefix; the cut is made by the
// prefix's length only.
std::string afterPrefix(const std::string &message, const std::string &prefix) { return message.substr(prefix.size()); }

// Keeps the text after the last dot, or the whole name when there is no dot: "t.price" gives
// "price".
std::string lastPart(const std::string &name)
{
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

} // namespace

// Starts from error 50000 at severity 16 with SQLite's own text. The number, severity and message
// are rewritten when the text begins with a known SQLite phrase. rc decides only the busy or
// locked fallback. The tokens from begin to end are read only for incomplete input or an
// unrecognized token.
SqlError Executor::mapError(int rc, const std::string &message, const std::vector<Token> &tokens, std::size_t begin,
                            std::size_t end) const
{
    SqlError e;
    e.number = 50000;
    e.severity = 16;
    e.message = message;
    auto starts = [&](const char *p) { return message.rfind(p, 0) == 0; };
    if (starts("no such table: ")) {
        std::string name = afterPrefix(message, "no such table: ");
        // A schema-qualified name such as "main.orders" is shown as "orders".
        if (name.rfind("main.", 0) == 0)
            name = name.substr(5);
        e.number = 208;
        e.message = "Invalid object name '" + name + "'.";
    } else if (starts("no such column: ")) {
        e.number = 207;
        e.message = "Invalid column name '" + lastPart(afterPrefix(message, "no such column: ")) + "'.";
    } else if (starts("near \"")) {
        auto close = message.find("\": syntax error");
        e.number = 102;
        e.severity = 15;
        // From "near \"FROM\": syntax error", the text between offset 6 and the closing quote
        // gives 'FROM'. Without that closing text, the quoted part is empty.
        e.message = "Incorrect syntax near '" + message.substr(6, close == std::string::npos ? 0 : close - 6) + "'.";
    } else if (starts("incomplete input") || starts("unrecognized token: ")) {
        std::string last;
        // Takes the last significant token of the range, with the range clipped to the token
        // count. An empty range leaves it empty, so the message reads near ''.
        for (std::size_t k = begin; k < end && k < tokens.size(); ++k)
            if (tokens[k].significant())
                last = std::string(tokens[k].text);
        e.severity = 15;
        // A token that opens with ' or N' and does not end with a quote counts as unclosed, as
        // does that opening alone. So "'abc" gives error 105 on abc, while "'abc'" falls to error
        // 102.
        if (!last.empty()
            && (last[0] == '\'' || ((last[0] == 'N' || last[0] == 'n') && last.size() > 1 && last[1] == '\''))
            && (last.size() < 2 || last.back() != '\'' || last == "'" || last == "N'")) {
            e.number = 105;
            e.message =
                "Unclosed quotation mark after the character string '" + last.substr(last.find('\'') + 1) + "'.";
        } else {
            e.number = 102;
            e.message = "Incorrect syntax near '" + last + "'.";
        }
    } else if (starts("table ") && message.find(" already exists") != std::string::npos) {
        std::string name = message.substr(6, message.find(" already exists") - 6);
        // A quoted name loses its first and last characters.
        if (!name.empty() && name.front() == '"')
            name = name.substr(1, name.size() - 2);
        e.number = 2714;
        e.message = "There is already an object named '" + name + "' in the database.";
    } else if (starts("UNIQUE constraint failed: ") || starts("PRIMARY KEY constraint failed")) {
        std::string what = message.substr(message.find(": ") + 2);
        // The table is the part before the first dot, so "orders.id" gives "orders".
        auto dot = what.find('.');
        e.number = 2627;
        e.severity = 14;
        e.message = "Violation of UNIQUE KEY constraint. Cannot insert duplicate key in object 'dbo."
                    + what.substr(0, dot) + "'.";
    } else if (starts("NOT NULL constraint failed: ")) {
        std::string what = afterPrefix(message, "NOT NULL constraint failed: ");
        auto dot = what.find('.');
        e.number = 515;
        e.message = "Cannot insert the value NULL into column '" + what.substr(dot + 1) + "', table '" + m_database
                    + ".dbo." + what.substr(0, dot) + "'; column does not allow nulls. INSERT fails.";
    } else if (starts("no such function: ")) {
        e.number = 195;
        e.severity = 15;
        e.message = "'" + afterPrefix(message, "no such function: ") + "' is not a recognized built-in function name.";
    } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        e.number = 1222;
        e.message = "Lock request time out period exceeded.";
    }
    return e;
}

} // namespace yorsabat::standin

/*
 * Decides from a statement's text alone whether its rows come from one plain table. tokenize
 * splits the text into tokens, each carrying its parenthesis depth. Comments are dropped, and
 * strings and bracketed or double-quoted names are unescaped. It also reports whether every quote,
 * bracket and block comment was closed. readSelectSource trims trailing semicolons and requires a
 * leading SELECT and a depth that never drops below zero. It then hands the tokens to
 * SelectReader, which walks them once in a fixed order (options, select list, table, rest) and
 * stops at the first part that gives a reason. Any reason empties the item list.
 */
#include "results/SelectSource.h"

#include <QSet>

#include <algorithm>

namespace yorsabat::results {

namespace {

// Depth counts the enclosing parentheses, with 0 being the statement's own level. The reader uses
// it to tell a top-level FROM, comma or clause word from one inside a function call or subquery.
struct Token
{
    enum Kind { Word, Name, String, Number, Punct };
    Kind kind = Punct;
    QString text; // words and names without brackets; punctuation as written
    int depth = 0;

    // Only bare words match a keyword, case-insensitively, so a bracketed [from] is a Name and is
    // never taken for FROM.
    bool is(const char *word) const
    {
        return kind == Word && text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
    }
    bool isPunct(const char *p) const { return kind == Punct && text == QLatin1StringView(p); }
    bool isIdentifier() const { return kind == Word || kind == Name; }
};

// Sets complete to false when a quote, bracket or block comment runs unclosed to the end of the
// text. Whitespace and both kinds of comments produce no token.
QList<Token> tokenize(const QString &sql, bool &complete)
{
    QList<Token> tokens;
    complete = true;
    int depth = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // From an opening quote or bracket at i to its closing one; a doubled one stands for itself.
    auto quoted = [&](QChar close) {
        QString text;
        bool closed = false;
        // Starts one past the opening character. For 'it''s', the doubled quote adds one quote to
        // the text, and the last quote ends the loop with i just beyond it.
        for (++i; i < n; ++i) {
            if (sql[i] != close) {
                text += sql[i];
            } else if (i + 1 < n && sql[i + 1] == close) {
                text += close;
                ++i;
            } else {
                ++i;
                closed = true;
                break;
            }
        }
        // complete only ever goes from true to false, so one unclosed quote anywhere marks the
        // whole text incomplete.
        complete = complete && closed;
        return text;
    };
    // @, # and $ count as word characters, so @x and #t each come out as one word that later
    // checks recognise by its first character.
    auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The newline is left for the whitespace branch.
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int nested = 0; // block comments nest in T-SQL
            do {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++nested;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --nested;
                    i += 2;
                } else {
                    ++i;
                }
            } while (i < n && nested > 0);
            // An unclosed block comment hides the rest of the text, so the statement cannot be
            // judged.
            if (nested > 0)
                complete = false;
        } else if (c == u'\'' || ((c == u'N' || c == u'n') && i + 1 < n && sql[i + 1] == u'\'')) {
            // For N'...' the N is skipped so quoted starts at the quote; the token holds the
            // string's content alone.
            if (c != u'\'')
                ++i;
            tokens.append(Token{Token::String, quoted(u'\''), depth});
        } else if (c == u'[' || c == u'"') {
            // Brackets and double quotes are dropped from the text, so [Price] and Price compare
            // alike later.
            tokens.append(Token{Token::Name, quoted(c == u'[' ? u']' : u'"'), depth});
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            // Letters and dots stay in the number, so 1.5 or 1e5 is one token rather than a number
            // followed by a word.
            Token t{Token::Number, {}, depth};
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'.'))
                t.text += sql[i++];
            tokens.append(t);
        } else if (isWordChar(c)) {
            Token t{Token::Word, {}, depth};
            while (i < n && isWordChar(sql[i]))
                t.text += sql[i++];
            tokens.append(t);
        } else {
            // A ')' takes the outer depth before it is stored, and a '(' raises the depth after,
            // so each parenthesis sits at the depth around it. An extra ')' drives the depth
            // negative, which readSelectSource rejects.
            if (c == u')')
                --depth;
            tokens.append(Token{Token::Punct, QString(c), depth});
            if (c == u'(')
                ++depth;
            ++i;
        }
    }
    return tokens;
}

bool isAggregate(const QString &word)
{
    static const QSet<QString> names = {
        QStringLiteral("count"), QStringLiteral("count_big"), QStringLiteral("sum"), QStringLiteral("avg"),
        QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("stdev"), QStringLiteral("stdevp"),
        QStringLiteral("var"), QStringLiteral("varp"), QStringLiteral("string_agg"), QStringLiteral("grouping"),
        QStringLiteral("grouping_id"), QStringLiteral("checksum_agg"), QStringLiteral("approx_count_distinct")};
    // Compared lower-cased, so COUNT and Count both match; the caller only asks about words
    // followed by '('.
    return names.contains(word.toLower());
}

// Words that begin another statement or clause and end the table part.
bool startsStatement(const Token &t)
{
    // Only bare words match, so a bracketed name such as [set] does not end the table part.
    for (const char *w : {"select", "insert", "update", "delete", "merge", "exec", "execute", "use", "set", "declare",
                          "create", "alter", "drop", "truncate", "print", "if", "while", "begin", "commit", "rollback",
                          "with", "go", "waitfor", "raiserror", "throw", "return", "grant", "revoke", "deny"})
        if (t.is(w))
            return true;
    return false;
}

// One item of the select list: a column of the table, or an expression.
SelectSource::Item readItem(QList<Token> item)
{
    // The tokens come by value so aliases can be cut before the rest is tested as a name. E.g.
    // Price AS P and Price P both reduce to Price, while a.Price keeps all three tokens.
    SelectSource::Item result;
    if (item.size() == 1 && item[0].isPunct("*")) {
        result.star = true;
        return result;
    }
    // A qualified x.* is a star item too, with no column.
    if (item.size() >= 3 && item.back().isPunct("*") && item[item.size() - 2].isPunct(".")) {
        result.star = true;
        return result;
    }
    // "alias = column" (T-SQL's own form of an alias)
    if (item.size() >= 3 && item[0].isIdentifier() && item[1].isPunct("=") && item[0].depth == item[1].depth)
        item = item.mid(2);
    // "column [AS] alias"
    if (item.size() >= 3 && item[item.size() - 2].is("as"))
        item.resize(item.size() - 2);
    else if (item.size() >= 2 && (item.back().isIdentifier() || item.back().kind == Token::String) &&
             item[item.size() - 2].isIdentifier())
        item.resize(item.size() - 1);
    // What remains is a column when it is a name, perhaps qualified: [x.]column
    bool name = !item.isEmpty() && item.size() % 2 == 1;
    // Tokens must alternate identifier and dot. E.g. dbo.T.Price is five tokens and yields Price,
    // while Price + 1 fails at '+'. Names starting with @ are variables, not columns.
    for (qsizetype k = 0; name && k < item.size(); ++k)
        name = k % 2 == 0 ? item[k].isIdentifier() && !item[k].text.startsWith(u'@') : item[k].isPunct(".");
    // Seven tokens allows server.database.schema.table.column. A lone NULL is a value, so its
    // column stays empty and the item counts as an expression.
    if (name && item.size() <= 7 && !(item.size() == 1 && item[0].kind == Token::Word &&
                                      (item[0].is("null") || item[0].text.startsWith(u'@'))))
        result.column = item.back().text;
    return result;
}

// Words that begin a clause after the table and so are no alias.
bool isClauseWord(const Token &t)
{
    // Used only to decide whether the word after the table is an alias. In FROM T WHERE ..., WHERE
    // is left for readRest.
    for (const char *w : {"where", "order", "group", "having", "union", "except", "intersect", "option", "for", "join",
                          "inner", "left", "right", "full", "cross", "outer", "with", "tablesample"})
        if (t.is(w))
            return true;
    return false;
}

// The reason shared by texts that are not one plain SELECT: several statements, INTO, FOR, or a
// missing or malformed table name.
QString notOneSelect() { return QStringLiteral("metin tek bir SELECT deyimi değil"); }

// Walks the tokens of one SELECT part by part, from the word after SELECT.
// Each part gives why the rows do not come from one table, or nothing.
class SelectReader
{
public:
    // Keeps a reference to the token list, so the list must outlive the reader; readSelectSource's
    // local list does.
    explicit SelectReader(const QList<Token> &tokens) : m_tokens(tokens), n(tokens.size()) {}

    // Each step continues from where the previous one left i, and runs only while no reason has
    // been found, so the first reason wins.
    QString read(SelectSource &source)
    {
        QString reason = skipOptions();
        if (reason.isEmpty())
            reason = readSelectList(source.items);
        if (reason.isEmpty())
            reason = readTable(source);
        if (reason.isEmpty())
            reason = readRest();
        return reason;
    }

private:
    const Token &at(qsizetype k) const { return m_tokens[k]; }
    // ALL, DISTINCT and TOP before the select list.
    QString skipOptions();
    // The select list up to FROM, and FROM.
    QString readSelectList(QList<SelectSource::Item> &items);
    // The table: [[[server.]database.]schema.]name [[AS] alias] [WITH (hints)]
    QString readTable(SelectSource &source);
    // The rest: WHERE and ORDER BY are fine; anything that joins, groups or
    // starts another statement is not.
    QString readRest();

    const QList<Token> &m_tokens;
    const qsizetype n;
    // Starts at 1 because token 0 is the SELECT that readSelectSource already checked.
    qsizetype i = 1;
};

QString SelectReader::skipOptions()
{
    if (i < n && at(i).is("all"))
        ++i;
    if (i < n && at(i).is("distinct"))
        return QStringLiteral("DISTINCT ile aynı satırlar birleştiriliyor");
    if (i < n && at(i).is("top")) {
        ++i;
        // For TOP (expression), the '(' is at depth 0 and its contents at 1, so the scan stops at
        // the ')' back at depth 0 and steps past it.
        if (i < n && at(i).isPunct("(")) {
            while (i < n && !(at(i).isPunct(")") && at(i).depth == 0))
                ++i;
            ++i;
        } else {
            // For TOP n without parentheses, the single number token is skipped.
            ++i;
        }
        if (i < n && at(i).is("percent"))
            ++i;
        if (i + 1 < n && at(i).is("with") && at(i + 1).is("ties"))
            i += 2;
    }
    return {};
}

QString SelectReader::readSelectList(QList<SelectSource::Item> &items)
{
    QList<Token> item;
    bool sawFrom = false;
    // Items split only at top-level commas; commas inside calls are deeper and stay in their item.
    for (; i < n; ++i) {
        const Token &t = at(i);
        if (t.depth == 0 && t.is("from")) {
            sawFrom = true;
            break;
        }
        // INTO at the top level means SELECT ... INTO, which writes a table rather than showing
        // rows.
        if (t.depth == 0 && t.is("into"))
            return notOneSelect();
        // Aggregates and OVER are caught at any depth, so one inside an expression or subquery
        // still makes the result non-editable.
        if (t.kind == Token::Word && i + 1 < n && at(i + 1).isPunct("(") && isAggregate(t.text))
            return QStringLiteral("toplama işlevi var (%1)").arg(t.text.toUpper());
        if (t.kind == Token::Word && t.is("over"))
            return QStringLiteral("toplama işlevi var (OVER)");
        if (t.depth == 0 && t.isPunct(",")) {
            items.append(readItem(item));
            item.clear();
            continue;
        }
        item.append(t);
    }
    if (!item.isEmpty())
        items.append(readItem(item));
    // Without FROM, e.g. SELECT 1, the items were read but no table gives the rows.
    if (!sawFrom)
        return QStringLiteral("satırlar bir tablodan gelmiyor");
    // Steps past FROM to the table name's first token.
    ++i;
    return {};
}

QString SelectReader::readTable(SelectSource &source)
{
    if (i >= n)
        return notOneSelect();
    if (at(i).isPunct("("))
        return QStringLiteral("satırlar bir alt sorgudan geliyor");
    QStringList parts;
    for (;;) {
        // A dot with no name before it stands for an omitted part. E.g. db..T gives parts db,
        // empty, T, so schema comes out empty and database is db.
        if (i < n && at(i).isPunct(".")) { // "db..table"
            parts.append(QString());
            ++i;
            continue;
        }
        if (i >= n || !at(i).isIdentifier())
            return notOneSelect();
        parts.append(at(i).text);
        ++i;
        if (i < n && at(i).isPunct(".")) {
            ++i;
            continue;
        }
        break;
    }
    if (i < n && at(i).isPunct("("))
        return QStringLiteral("satırlar bir tablo değerli işlevden geliyor");
    // Four or more parts put a server name before the database.
    if (parts.size() > 3)
        return QStringLiteral("tablo başka bir sunucuda (%1)").arg(parts.join(u'.'));
    // Names starting with # or @ are temporary tables or table variables, whose rows cannot be
    // written back.
    if (parts.back().startsWith(u'#') || parts.back().startsWith(u'@'))
        return QStringLiteral("satırlar geçici bir tablodan geliyor");
    source.table = parts.back();
    if (parts.size() >= 2)
        source.schema = parts[parts.size() - 2];
    if (parts.size() == 3)
        source.database = parts[0];
    if (i < n && at(i).is("as"))
        ++i;
    // An identifier that is neither a clause word nor a statement start is taken as the alias. So
    // FROM T t WHERE skips t, while FROM T WHERE does not.
    if (i < n && at(i).isIdentifier() && !isClauseWord(at(i)) && !startsStatement(at(i)))
        ++i; // alias
    // Table hints such as WITH (...) are skipped to their ')' at depth 0.
    if (i + 1 < n && at(i).is("with") && at(i + 1).isPunct("(")) {
        i += 2;
        while (i < n && !(at(i).isPunct(")") && at(i).depth == 0))
            ++i;
        ++i;
    }
    return {};
}

QString SelectReader::readRest()
{
    for (; i < n; ++i) {
        const Token &t = at(i);
        // Only top-level tokens count, so a subquery inside WHERE may hold joins or GROUP BY
        // without a reason.
        if (t.depth != 0)
            continue;
        // A top-level comma here is the FROM A, B form of a join.
        if (t.isPunct(","))
            return QStringLiteral("birden çok tablo birleştiriliyor");
        if (t.is("join") || t.is("apply") || t.is("cross") || t.is("inner") || t.is("outer"))
            return QStringLiteral("birden çok tablo birleştiriliyor (JOIN)");
        // LEFT, RIGHT and FULL alone may be functions such as LEFT() in WHERE, so they count only
        // before JOIN or OUTER.
        if ((t.is("left") || t.is("right") || t.is("full")) && i + 1 < n
            && (at(i + 1).is("join") || at(i + 1).is("outer")))
            return QStringLiteral("birden çok tablo birleştiriliyor (JOIN)");
        if (t.is("group") || t.is("having"))
            return QStringLiteral("GROUP BY ile satırlar gruplanıyor");
        if (t.is("union") || t.is("except") || t.is("intersect"))
            return QStringLiteral("%1 ile sonuçlar birleştiriliyor").arg(t.text.toUpper());
        if (t.is("for") || t.is("into") || t.is("compute"))
            return notOneSelect();
        // Trailing semicolons were already removed, so a ';' still here, or a word that starts a
        // statement, means another statement follows.
        if (t.isPunct(";") || startsStatement(t))
            return notOneSelect();
    }
    return {};
}

} // namespace

SelectSource readSelectSource(const QString &sql)
{
    SelectSource source;
    bool complete = true;
    QList<Token> tokens = tokenize(sql, complete);
    // Trailing semicolons end the statement rather than start another, so they go before readRest
    // treats any ';' as a second statement.
    while (!tokens.isEmpty() && tokens.back().isPunct(";"))
        tokens.removeLast();
    // This only checks that the depth never goes below zero, e.g. a ')' with no '(' before it. An
    // unclosed '(' is caught by tokenize's complete flag only when it is quoted.
    const bool balanced = std::none_of(tokens.cbegin(), tokens.cend(), [](const Token &t) { return t.depth < 0; });
    if (!complete || tokens.isEmpty() || !tokens[0].is("select") || !balanced)
        source.reason = notOneSelect();
    else
        source.reason = SelectReader(tokens).read(source);
    // Items are kept only when the reason is empty, so a partial list from a rejected text is
    // never seen.
    if (!source.reason.isEmpty())
        source.items.clear();
    return source;
}

} // namespace yorsabat::results

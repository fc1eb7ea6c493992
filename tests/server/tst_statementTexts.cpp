// The texts the server road builds: the connection string and its statements.
#include "data/ConnectionString.h"
#include "server/DatabaseList.h"
#include "server/ServerConnection.h"
#include "server/TableBrowser.h"

#include <QtTest>

using namespace yorsabat::server;
using namespace yorsabat::data;

class RoadStatements : public QObject
{
    Q_OBJECT
private slots:
    void connectionString_data();
    void connectionString();
    void prefixGoesInAsTyped();
    void databaseListQuery_data();
    void databaseListQuery();
    void tableListQuery_data();
    void tableListQuery();
};

// Rows for connectionString: the prefix, the three typed values, and the exact text
// buildConnectionString must return. Together the rows fix the quoting rule. Plain values go in
// bare, even with "=", inner quotes or Turkish letters. A value with outer blanks, a ";" or a
// leading single quote is wrapped in double quotes. One that also holds a double quote, or begins
// with one, is wrapped in single quotes. One holding both quote kinds gets double quotes, with
// each inner double quote doubled.
void RoadStatements::connectionString_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");

    // The prefix ends in its own ";", so each expected text simply appends "User ID=..." to it.
    const QString prefix = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;");
    QTest::newRow("defaults") << prefix << "sa"
                              << "vqx"
                              << ".\\VEZ" << prefix + "User ID=sa;Password=vqx;Data Source=.\\VEZ";
    QTest::newRow("empty login") << prefix << ""
                                 << ""
                                 << "host,1433" << prefix + "User ID=;Password=;Data Source=host,1433";
    // An empty prefix gives a text that starts directly with the user pair.
    QTest::newRow("empty prefix") << ""
                                  << "sa"
                                  << "p"
                                  << "h"
                                  << "User ID=sa;Password=p;Data Source=h";
    QTest::newRow("equals signs, inner quotes and Turkish letters stay")
        << prefix << "şükrü"
        << "a=b\"c'd ı"
        << "srv\\İ" << prefix + "User ID=şükrü;Password=a=b\"c'd ı;Data Source=srv\\İ";
    QTest::newRow("outer blanks quoted, else they would be trimmed")
        << prefix << " sa"
        << "p "
        << "h" << prefix + "User ID=\" sa\";Password=\"p \";Data Source=h";
    QTest::newRow("semicolon: double quotes") << prefix << "sa"
                                              << "a;b"
                                              << "h" << prefix + "User ID=sa;Password=\"a;b\";Data Source=h";
    QTest::newRow("leading single quote") << prefix << "sa"
                                          << "'x"
                                          << "h" << prefix + "User ID=sa;Password=\"'x\";Data Source=h";
    QTest::newRow("semicolon and double quote: single quotes")
        << prefix << "sa"
        << "a;\"b"
        << "h" << prefix + "User ID=sa;Password='a;\"b';Data Source=h";
    QTest::newRow("leading double quote") << prefix << "sa"
                                          << "\"x"
                                          << "h" << prefix + "User ID=sa;Password='\"x';Data Source=h";
    // Worked example: the password is "a;'b" with its outer double quotes. It holds a ";" and both
    // quote kinds, so each of its two double quotes becomes "" and the whole is wrapped in one
    // more pair, which gives """a;'b""".
    QTest::newRow("both quotes: double quotes doubled")
        << prefix << "sa"
        << "\"a;'b\""
        << "h" << prefix + "User ID=sa;Password=\"\"\"a;'b\"\"\";Data Source=h";
    // The user and the server go through the same quoting as the password: "u;1" and "h;x" each
    // get double quotes.
    QTest::newRow("user and server quoted alike") << prefix << "u;1"
                                                  << "p"
                                                  << "h;x" << prefix + "User ID=\"u;1\";Password=p;Data Source=\"h;x\"";
}

// The built text must match the row exactly and must also parse back to the very values that were
// typed. This shows that the quoting round-trips and does not merely match a string.
void RoadStatements::connectionString()
{
    QFETCH(QString, prefix);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(QString, expected);
    const QString built = buildConnectionString(prefix, user, password, server);
    QCOMPARE(built, expected);

    // Whatever the boxes hold, the layer reads back exactly the typed values.
    const ConnectionAttributes pairs = parseOleDbConnectionString(built);
    // The prefix's pairs, however many there are, come first, so the three typed values are read
    // from the end. At least three pairs are needed for those indexes to be valid.
    QVERIFY(pairs.size() >= 3);
    QCOMPARE(pairs.at(pairs.size() - 3), std::make_pair(QStringLiteral("User ID"), user));
    QCOMPARE(pairs.at(pairs.size() - 2), std::make_pair(QStringLiteral("Password"), password));
    QCOMPARE(pairs.at(pairs.size() - 1), std::make_pair(QStringLiteral("Data Source"), server));
}

// The prefix is copied verbatim: buildConnectionString adds no separator of its own between it and
// the first key.
void RoadStatements::prefixGoesInAsTyped()
{
    // No separator is added: a prefix without its ";" runs into "User ID".
    QCOMPARE(buildConnectionString(QStringLiteral("Provider=SQLOLEDB.1"), QStringLiteral("sa"), QStringLiteral("p"),
                                   QStringLiteral("h")),
             QStringLiteral("Provider=SQLOLEDB.1User ID=sa;Password=p;Data Source=h"));
}

// Rows for databaseListSql. The pattern goes between "like '" and the closing quote. showMaster
// picks which NOT IN list follows: checked excludes only master, model, msdb and tempdb, while
// unchecked excludes the three VEZ_MASTER names too.
void RoadStatements::databaseListQuery_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("showMaster");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("SELECT name,filename FROM master.dbo.sysdatabases WHERE name like '");
    const QString withMasters = QStringLiteral("' and name NOT IN ('master','model','msdb','tempdb') ");
    const QString withoutMasters = QStringLiteral(
        "' and name NOT IN ('master','model','msdb','tempdb','VEZ_MASTERV8','VEZ_MASTER','VEZ_MASTERSB') ");
    QTest::newRow("default pattern") << "VEZ_%_2024%" << false << head + "VEZ_%_2024%" + withoutMasters;
    QTest::newRow("master box checked") << "%" << true << head + "%" + withMasters;
    // An empty pattern leaves the empty literal '' in the statement.
    QTest::newRow("empty") << "" << false << head + withoutMasters;
    QTest::newRow("blanks kept") << " VEZ% " << true << head + " VEZ% " + withMasters;
    // "O'Ne'%" becomes "O''Ne''%": each single quote is doubled, so the literal still ends only at
    // the quote the statement supplies.
    QTest::newRow("quotes doubled") << "O'Ne'%" << false << head + "O''Ne''%" + withoutMasters;
    // "x' OR 1=1 --" becomes "x'' OR 1=1 --": the doubled quote is read as one character of the
    // pattern, so the rest stays inside the string.
    QTest::newRow("injection stays inside the literal")
        << "x' OR 1=1 --" << false << head + "x'' OR 1=1 --" + withoutMasters;
}

void RoadStatements::databaseListQuery()
{
    QFETCH(QString, pattern);
    QFETCH(bool, showMaster);
    QFETCH(QString, expected);
    QCOMPARE(databaseListSql(pattern, showMaster), expected);
}

// tableListSql appends "%" to the filter. An empty filter therefore lists every table, "DEM_"
// matches names that begin with it, and quotes are doubled as in the database list.
void RoadStatements::tableListQuery_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "select name, SCHEMA_NAME(schema_id) AS table_schema from sys.tables Where name Like '%'";
    QTest::newRow("prefix with wildcard")
        << "DEM_"
        << "select name, SCHEMA_NAME(schema_id) AS table_schema from sys.tables Where name Like 'DEM_%'";
    QTest::newRow("quote")
        << "a'"
        << "select name, SCHEMA_NAME(schema_id) AS table_schema from sys.tables Where name Like 'a''%'";
}

void RoadStatements::tableListQuery()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(tableListSql(filter), expected);
}

// The tests only build strings, so a QCoreApplication without widgets is enough. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(RoadStatements)
#include "tst_statementTexts.moc"

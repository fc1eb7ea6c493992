// The stand-in SQL Server as FreeTDS's ODBC driver sees it: login, batches, USE, the
// catalogue, types, errors, cancel and several clients at once.
#include "OdbcProbe.h"
#include "tests/support/StandinServer.h"

#include <QtTest>

#include <thread>

using yorsabat::testing::OdbcBatch;
using yorsabat::testing::OdbcProbe;
using yorsabat::testing::StandinServer;

namespace {

// "0.300000000" and "0.3" are the same decimal.
QString plainNumber(QString v)
{
    // Only zeros after a decimal point are dropped: "0.300000000" gives "0.3", "0.000000000" gives
    // "0", and "7" is returned unchanged.
    if (v.contains(QLatin1Char('.'))) {
        while (v.endsWith(QLatin1Char('0')))
            v.chop(1);
        if (v.endsWith(QLatin1Char('.')))
            v.chop(1);
    }
    return v;
}

} // namespace

// All slots share one server, and initTestCase seeds the databases and tables they read. QtTest
// runs the slots in declaration order, so later slots see what earlier ones left behind, such as
// tables created in VEZ_001_2023 and VEZ_002_2024.
class StandinSqlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusesAWrongLogin_data();
    void refusesAWrongLogin();
    void acceptsLoginsGivenOnTheCommandLine();
    void batchReportsCountsAndResultsInOrder();
    void useSwitchesTheDatabaseForLaterStatements();
    void unknownDatabaseKeepsTheCurrentOne();
    void listsDatabasesWithTheToolsQuery_data();
    void listsDatabasesWithTheToolsQuery();
    void listsTablesByPrefix();
    void catalogueOutlivesARolledBackFirstRead();
    void useOfAFileThatIsNoDatabaseFails();
    void createAndDropDatabase();
    void roundTripsEachType_data();
    void roundTripsEachType();
    void expressionColumnsKeepEveryValue_data();
    void expressionColumnsKeepEveryValue();
    void sumsDecimalsExactly();
    void reportsSqlServerErrors_data();
    void reportsSqlServerErrors();
    void failingStatementEndsTheBatch();
    void goLineRunsNothing();
    void syntaxErrorAnywhereRunsNothing();
    void tSqlFormsAreUnderstood_data();
    void tSqlFormsAreUnderstood();
    void twoClientsInDifferentDatabases();
    void useKeepsAnOpenTransaction();
    void nestedTransactionsAreCounted_data();
    void nestedTransactionsAreCounted();
    void xactAbortDecidesWhatAnErrorEnds_data();
    void xactAbortDecidesWhatAnErrorEnds();
    void closingAPartlyReadResultCancelsIt();
    void longTextComesBackWhole();
    void waitforWaitsAndAttentionEndsIt();
    void raiserrorBelowElevenIsInformational();
    void killDropsAnotherSession();
    void preparedStatementsWithParameters();
    void keysAndColumnsInTheCatalog();
    void identityColumnFillsItself();
    void savepointUndoesOnlyItsPart();
    void outputGivesTheWrittenRows_data();
    void outputGivesTheWrittenRows();
    void triggerRowsComeBeforeTheStatementsOwnCount();

private:
    // Opens a fresh connection for one batch only, so nothing set inside it, such as USE or an
    // open transaction, carries over to the next call.
    OdbcBatch runIn(const QString &database, const QString &sql);
    StandinServer m_server;
};

void StandinSqlTest::initTestCase()
{
    // Every slot depends on this server being up.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    OdbcProbe probe;
    QVERIFY2(probe.connect(m_server.odbcConnectionString()), qPrintable(probe.connectError()));
    // Creates the database names that the listing slots expect, including one with blanks that
    // must be bracketed.
    OdbcBatch setup = probe.run(
        QStringLiteral("CREATE DATABASE VEZ_001_2024; CREATE DATABASE VEZ_002_2024; CREATE DATABASE [VEZ 003 2024];"
                       "CREATE DATABASE VEZ_001_2023; CREATE DATABASE VEZ_MASTER; CREATE DATABASE VEZ_MASTERV8;"
                       "CREATE DATABASE VEZ_MASTERSB; CREATE DATABASE PERSONEL"));
    QVERIFY2(setup.ok, qPrintable(setup.messages.value(0).text));
    // Mixes newline and semicolon separators in one batch. The USE in the middle moves the KUR
    // statements into VEZ_002_2024. DEMKART gets rows A1 and A2, A2 with a NULL DMKCINSI, which
    // later slots count on.
    OdbcBatch tables = probe.run(
        QStringLiteral("USE VEZ_001_2024\n"
                       "CREATE TABLE DEMKART(DMKKOD varchar(40), DMKCINSI varchar(80), DMKGIRTUTAR decimal(28,9))\n"
                       "CREATE TABLE DEMHAR(DMHDEMKOD varchar(40), DMHYIL int)\n"
                       "CREATE TABLE MUHHAR(MUHHARREFNO varchar(20))\n"
                       "INSERT INTO DEMKART VALUES('A1', 'Çalışma masası', 12345.67), ('A2', NULL, 0.1)\n"
                       "USE VEZ_002_2024; CREATE TABLE KUR(D varchar(3)); INSERT INTO KUR VALUES('EUR')"));
    QVERIFY2(tables.ok, qPrintable(tables.messages.value(0).text));
}

OdbcBatch StandinSqlTest::runIn(const QString &database, const QString &sql)
{
    OdbcProbe probe;
    // A failed connect returns a default-constructed batch, so callers that print
    // messages.value(0) show an empty text.
    if (!probe.connect(m_server.odbcConnectionString(database)))
        return {};
    return probe.run(sql);
}

void StandinSqlTest::refusesAWrongLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "sa"
                                    << "VQX";
    QTest::newRow("unknown user") << "admin"
                                  << "vqx";
    QTest::newRow("empty password") << "sa"
                                    << "";
}

void StandinSqlTest::refusesAWrongLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    OdbcProbe probe;
    // Built by hand rather than from odbcConnectionString so the user and password can be chosen;
    // arg(user, password) fills %2 and %3.
    QString text =
        QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=%1;UID=%2;PWD=%3;TDS_Version=7.4;ClientCharset=UTF-8;")
            .arg(m_server.port())
            .arg(user, password);
    QVERIFY(!probe.connect(text));
    bool found = false;
    // Any connect message with native number 18456 whose text ends with the login-failed text for
    // this user counts. endsWith leaves room for the prefix the driver puts before server text.
    for (const auto &m : probe.connectMessages())
        found |= m.native == 18456 && m.text.endsWith(QStringLiteral("Login failed for user '%1'.").arg(user));
    QVERIFY2(found, qPrintable(probe.connectError()));
    // The refused attempt leaves the server serving others.
    OdbcProbe good;
    // A refused login must leave the server accepting new connections.
    QVERIFY2(good.connect(m_server.odbcConnectionString()), qPrintable(good.connectError()));
}

void StandinSqlTest::acceptsLoginsGivenOnTheCommandLine()
{
    // The --login value pairs a user and a password separated by ':', and the password itself
    // contains ';'.
    StandinServer server(
        StandinServer::Options{false, 0, {QStringLiteral("--login"), QStringLiteral("muhasebe:Gizli;1")}});
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QString base =
        QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=%1;TDS_Version=7.4;ClientCharset=UTF-8;")
            .arg(server.port());
    OdbcProbe given;
    // In an ODBC connection string a value holding ';' has to be enclosed in braces, or the
    // attribute would end at the semicolon.
    QVERIFY2(given.connect(base + QStringLiteral("UID=muhasebe;PWD={Gizli;1};")), qPrintable(given.connectError()));
    OdbcProbe defaultLogin; // replaced, not added to
    // The default login from odbcConnectionString now fails, so --login replaced the built-in
    // login.
    QVERIFY(!defaultLogin.connect(server.odbcConnectionString()));
}

void StandinSqlTest::batchReportsCountsAndResultsInOrder()
{
    OdbcBatch b = runIn(QStringLiteral("VEZ_002_2024"),
                        QStringLiteral("CREATE TABLE T1(A int, B nvarchar(10));\n"
                                       "INSERT INTO T1 VALUES(1, N'bir'), (2, N'iki'), (3, N'üç')\n"
                                       "SELECT A, B FROM T1 WHERE A >= 2 ORDER BY A\n"
                                       "UPDATE T1 SET A = A + 10 WHERE A < 3; DELETE FROM T1 WHERE A = 3\n"
                                       "SELECT COUNT(*) AS N FROM T1 WHERE A > 10"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    QList<qlonglong> counts;
    // Entries without columns are row counts: 3 inserted, 2 updated (A = 1 and 2), and 1 deleted
    // (A = 3). CREATE TABLE adds no count.
    for (const auto &r : b.results)
        if (r.columns.isEmpty())
            counts.append(r.rowCount);
    QCOMPARE(counts, (QList<qlonglong>{3, 2, 1}));
    QList<yorsabat::testing::OdbcResult> sets = b.resultSets();
    QCOMPARE(sets.size(), 2);
    // The first SELECT runs before the UPDATE, so it sees A = 2 and 3. The last one counts A = 11
    // and 12, giving 2.
    QCOMPARE(sets[0].rows, (QList<QStringList>{{"2", "iki"}, {"3", "üç"}}));
    QCOMPARE(sets[1].rows, (QList<QStringList>{{"2"}}));
}

void StandinSqlTest::useSwitchesTheDatabaseForLaterStatements()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    // A connection opened without a database name starts in master.
    QCOMPARE(probe.currentCatalog(), QStringLiteral("master"));
    OdbcBatch b = probe.run(QStringLiteral("USE VEZ_001_2024\nSELECT DB_NAME() AS D, COUNT(*) AS N FROM DEMKART"));
    QVERIFY(b.ok);
    QVERIFY(b.messageText(5701).endsWith(QStringLiteral("Changed database context to 'VEZ_001_2024'.")));
    QCOMPARE(b.resultSets().value(0).rows, (QList<QStringList>{{"VEZ_001_2024", "2"}}));
    QCOMPARE(probe.currentCatalog(), QStringLiteral("VEZ_001_2024"));

    // Bracketed names with blanks, and the name as stored whatever case was typed.
    b = probe.run(QStringLiteral("USE [VEZ 003 2024]; SELECT DB_NAME()"));
    QCOMPARE(b.resultSets().value(0).rows.value(0).value(0), QStringLiteral("VEZ 003 2024"));
    // The name is typed in lower case, yet currentCatalog reports it as it was created.
    b = probe.run(QStringLiteral("use vez_002_2024"));
    QVERIFY(b.ok);
    QCOMPARE(probe.currentCatalog(), QStringLiteral("VEZ_002_2024"));
}

void StandinSqlTest::unknownDatabaseKeepsTheCurrentOne()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2024"))));
    OdbcBatch b = probe.run(QStringLiteral("USE VEZ_999_2024"));
    QVERIFY(!b.ok);
    QVERIFY(b.messageText(911).endsWith(
        QStringLiteral("Database 'VEZ_999_2024' does not exist. Make sure that the name is entered correctly.")));
    // After the refused USE the driver's catalog and the server's DB_NAME() both stay on
    // VEZ_001_2024.
    QCOMPARE(probe.currentCatalog(), QStringLiteral("VEZ_001_2024"));
    b = probe.run(QStringLiteral("SELECT DB_NAME()"));
    QCOMPARE(b.resultSets().value(0).rows.value(0).value(0), QStringLiteral("VEZ_001_2024"));
    // A name that would leave the data folder is just an unknown database.
    b = probe.run(QStringLiteral("USE [../VEZ_001_2024]"));
    QVERIFY(b.hasMessage(911));
}

void StandinSqlTest::listsDatabasesWithTheToolsQuery_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("showMaster");
    QTest::addColumn<QStringList>("expected");
    // "_" matches a blank too, as on SQL Server.
    QTest::newRow("2024, masters hidden")
        << "VEZ_%_2024%" << false << QStringList{"VEZ 003 2024", "VEZ_001_2024", "VEZ_002_2024"};
    QTest::newRow("all VEZ, masters hidden")
        << "VEZ%" << false << QStringList{"VEZ 003 2024", "VEZ_001_2023", "VEZ_001_2024", "VEZ_002_2024"};
    QTest::newRow("masters shown") << "VEZ_MASTER%" << true
                                   << QStringList{"VEZ_MASTER", "VEZ_MASTERSB", "VEZ_MASTERV8"};
    // Even with showMaster, the four system names are left out by the NOT IN list. BOZUK and
    // GECICI are absent because the slots that create them come later and remove them.
    QTest::newRow("system names never") << "%" << true
                                        << QStringList{"PERSONEL",     "VEZ 003 2024", "VEZ_001_2023", "VEZ_001_2024",
                                                       "VEZ_002_2024", "VEZ_MASTER",   "VEZ_MASTERSB", "VEZ_MASTERV8"};
    // LIKE ignores letter case here, so "vez_001%" matches the upper-case names.
    QTest::newRow("like is case-insensitive") << "vez_001%" << false << QStringList{"VEZ_001_2023", "VEZ_001_2024"};
}

void StandinSqlTest::listsDatabasesWithTheToolsQuery()
{
    QFETCH(QString, pattern);
    QFETCH(bool, showMaster);
    QFETCH(QStringList, expected);
    const QString tail =
        showMaster
            ? QStringLiteral("' and name NOT IN ('master','model','msdb','tempdb') ")
            : QStringLiteral(
                "' and name NOT IN ('master','model','msdb','tempdb','VEZ_MASTERV8','VEZ_MASTER','VEZ_MASTERSB') ");
    // The pattern is placed between the quotes that sql opens and tail closes.
    OdbcBatch b = runIn({}, QStringLiteral("SELECT name,filename FROM master.dbo.sysdatabases WHERE name like '")
                                + pattern + tail);
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    QStringList names;
    for (const auto &row : b.resultSets().value(0).rows) {
        names.append(row.value(0));
        // The filename column must end with the database name plus ".sqlite", for example "VEZ 003
        // 2024.sqlite".
        QVERIFY(row.value(1).endsWith(row.value(0) + QStringLiteral(".sqlite")));
    }
    names.sort();
    QCOMPARE(names, expected);
}

void StandinSqlTest::listsTablesByPrefix()
{
    // Keywords in mixed case must still be understood.
    OdbcBatch b =
        runIn(QStringLiteral("VEZ_001_2024"), QStringLiteral("select name from sys.tables Where name Like 'DEM%'"));
    QVERIFY(b.ok);
    QStringList names;
    for (const auto &row : b.resultSets().value(0).rows)
        names.append(row.value(0));
    names.sort();
    QCOMPARE(names, (QStringList{"DEMHAR", "DEMKART"}));
    // Another database shows its own tables.
    b = runIn(QStringLiteral("VEZ_001_2023"), QStringLiteral("select name from sys.tables"));
    QVERIFY(b.ok);
    // VEZ_001_2023 has no tables at this point; the slots that create tables there are declared
    // later.
    QCOMPARE(b.resultSets().value(0).rows.size(), 0);
}

void StandinSqlTest::catalogueOutlivesARolledBackFirstRead()
{
    // The catalogue's tables are made when a statement first names them; made inside a
    // transaction, its ROLLBACK must not leave later reads without them.
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    // The first sys.columns read happens inside the transaction and finds one DMKKOD column.
    OdbcBatch inside = probe.run(QStringLiteral("USE VEZ_001_2024\nBEGIN TRAN\n"
                                                "SELECT count(*) FROM sys.columns WHERE name = 'DMKKOD'\nROLLBACK"));
    QVERIFY2(inside.ok, qPrintable(inside.messages.value(0).text));
    QCOMPARE(inside.resultSets().value(0).rows.value(0).value(0), QStringLiteral("1"));
    // Runs on the same connection after the ROLLBACK; both catalogue views must still answer.
    OdbcBatch after = probe.run(QStringLiteral("SELECT name FROM sys.tables WHERE name = 'DEMKART'\n"
                                               "SELECT count(*) FROM sys.columns WHERE name = 'DMKKOD'"));
    QVERIFY2(after.ok, qPrintable(after.messages.value(0).text));
    QCOMPARE(after.resultSets().value(0).rows.value(0).value(0), QStringLiteral("DEMKART"));
    QCOMPARE(after.resultSets().value(1).rows.value(0).value(0), QStringLiteral("1"));
}

void StandinSqlTest::useOfAFileThatIsNoDatabaseFails()
{
    // A damaged database is refused at USE, and the connection stays where it was.
    QFile broken(m_server.dataDir() + QStringLiteral("/BOZUK.sqlite"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    // Moving to VEZ_001_2024 first lets the last check show that the failed USE left the
    // connection there and not in master.
    QVERIFY(probe.run(QStringLiteral("USE VEZ_001_2024")).ok);
    OdbcBatch use = probe.run(QStringLiteral("USE BOZUK"));
    // The file is removed before any check can fail, so it is not left in the data folder for
    // later slots.
    QFile::remove(broken.fileName());
    QVERIFY(!use.ok);
    OdbcBatch where = probe.run(QStringLiteral("SELECT DB_NAME()"));
    QCOMPARE(where.resultSets().value(0).rows.value(0).value(0), QStringLiteral("VEZ_001_2024"));
}

void StandinSqlTest::createAndDropDatabase()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    QVERIFY(probe.run(QStringLiteral("CREATE DATABASE GECICI")).ok);
    // CREATE DATABASE makes a .sqlite file named after the database in the data folder.
    QVERIFY(QFile::exists(m_server.dataDir() + QStringLiteral("/GECICI.sqlite")));
    // The same name in other letter case is rejected as a duplicate.
    OdbcBatch again = probe.run(QStringLiteral("CREATE DATABASE gecici"));
    QVERIFY(again.hasMessage(1801));

    OdbcProbe user;
    // A second connection sitting in GECICI must block the DROP below.
    QVERIFY(user.connect(m_server.odbcConnectionString(QStringLiteral("GECICI"))));
    OdbcBatch inUse = probe.run(QStringLiteral("DROP DATABASE GECICI"));
    QVERIFY(inUse.hasMessage(3702));
    QVERIFY(QFile::exists(m_server.dataDir() + QStringLiteral("/GECICI.sqlite")));
    // Once that connection leaves with USE master, the DROP succeeds and the file is removed.
    QVERIFY(user.run(QStringLiteral("USE master")).ok);
    QVERIFY(probe.run(QStringLiteral("DROP DATABASE GECICI")).ok);
    QVERIFY(!QFile::exists(m_server.dataDir() + QStringLiteral("/GECICI.sqlite")));
    // Dropping it again, and dropping master, each give their own error number.
    QVERIFY(probe.run(QStringLiteral("DROP DATABASE GECICI")).hasMessage(3701));
    QVERIFY(probe.run(QStringLiteral("DROP DATABASE master")).hasMessage(3708));
}

void StandinSqlTest::roundTripsEachType_data()
{
    // sqlType is the ODBC type the result column reports; expected is its text as read back.
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<QString>("expected");
    QTest::newRow("int") << "int"
                         << "-2147483648" << int(SQL_INTEGER) << "-2147483648";
    QTest::newRow("bigint") << "bigint"
                            << "9007199254740993" << int(SQL_BIGINT) << "9007199254740993";
    QTest::newRow("smallint") << "smallint"
                              << "-32768" << int(SQL_SMALLINT) << "-32768";
    QTest::newRow("tinyint") << "tinyint"
                             << "255" << int(SQL_TINYINT) << "255";
    QTest::newRow("bit") << "bit"
                         << "1" << int(SQL_BIT) << "1";
    // A float column returns the 17 significant digits of the double nearest 0.1, not the literal
    // as typed.
    QTest::newRow("float") << "float"
                           << "0.1" << int(SQL_DOUBLE) << "0.10000000000000001";
    // decimal(28,9) pads to its scale of 9: -12345678.123456 comes back as "-12345678.123456000".
    QTest::newRow("decimal 28,9") << "decimal(28,9)"
                                  << "-12345678.123456" << int(SQL_NUMERIC) << "-12345678.123456000";
    QTest::newRow("decimal tiny") << "decimal(28,9)"
                                  << "0.000000001" << int(SQL_NUMERIC) << "0.000000001";
    QTest::newRow("decimal 15 digits") << "decimal(28,9)"
                                       << "999999.999999999" << int(SQL_NUMERIC) << "999999.999999999";
    // At scale 2, 2.675 rounds to 2.68. That only holds if the literal is handled as a decimal,
    // because the double nearest 2.675 lies just below it.
    QTest::newRow("decimal rounds to scale") << "decimal(10,2)"
                                             << "2.675" << int(SQL_NUMERIC) << "2.68";
    QTest::newRow("numeric integer") << "numeric(18,0)"
                                     << "123456789012345678" << int(SQL_NUMERIC) << "123456789012345678";
    QTest::newRow("datetime") << "datetime"
                              << "'2024-02-29 13:45:10.997'" << int(SQL_TYPE_TIMESTAMP) << "2024-02-29 13:45:10.997";
    // datetime stores steps of 1/300 s, so .999 is nearer the next whole second than .997 and
    // rolls over into the next day and year.
    QTest::newRow("datetime rounds to 1/300 s")
        << "datetime"
        << "'2024-12-31 23:59:59.999'" << int(SQL_TYPE_TIMESTAMP) << "2025-01-01 00:00:00.000";
    QTest::newRow("date") << "date"
                          << "'1999-02-28'" << int(SQL_TYPE_DATE) << "1999-02-28";
    // varchar columns are reported as SQL_WVARCHAR too, and Turkish letters must survive the round
    // trip.
    QTest::newRow("varchar Turkish") << "varchar(40)"
                                     << "'ĞÜŞİÖÇ ğüşıöç'" << int(SQL_WVARCHAR) << "ĞÜŞİÖÇ ğüşıöç";
    QTest::newRow("nvarchar quote") << "nvarchar(80)"
                                    << "N'O''Brien'" << int(SQL_WVARCHAR) << "O'Brien";
    QTest::newRow("empty text") << "varchar(10)"
                                << "''" << int(SQL_WVARCHAR) << "";
}

void StandinSqlTest::roundTripsEachType()
{
    QFETCH(QString, declared);
    QFETCH(QString, literal);
    QFETCH(int, sqlType);
    QFETCH(QString, expected);
    // Each data row gets its own table name, derived from a hash of its tag, so the CREATE TABLE
    // of one row does not collide with another's in VEZ_002_2024.
    const QString table = QStringLiteral("RT_") + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
    OdbcBatch b = runIn(QStringLiteral("VEZ_002_2024"),
                        QStringLiteral("CREATE TABLE %1(V %2); INSERT INTO %1 VALUES(%3), (NULL); SELECT V FROM %1")
                            .arg(table, declared, literal));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    auto set = b.resultSets().value(0);
    QCOMPARE(set.columns.value(0).sqlType, sqlType);
    QCOMPARE(set.rows.size(), 2);
    QCOMPARE(set.rows[0][0], expected);
    // isNull separates the NULL row from the empty text of the "empty text" row.
    QVERIFY(set.rows[1][0].isNull());
}

void StandinSqlTest::expressionColumnsKeepEveryValue_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<QStringList>("expected"); // first, last and NULL-free values picked by the query
    // Integers for the first thousands of rows, then an amount: the column must carry both.
    QTest::newRow("amount after many integers")
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "SELECT CASE WHEN i < 3000 THEN 0 ELSE 1234567.89 END AS X FROM n"
        << int(SQL_NUMERIC) << QStringList{"0", "1234567.89"};
    QTest::newRow("long text after short ones")
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "SELECT CASE WHEN i < 3000 THEN 'a' ELSE 'uzun bir açıklama metni' END AS X FROM n"
        << int(SQL_WVARCHAR) << QStringList{"a", "uzun bir açıklama metni"};
    QTest::newRow("big integer after small ones")
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "SELECT CASE WHEN i < 3000 THEN i ELSE 9876543210123 END AS X FROM n"
        << int(SQL_BIGINT) << QStringList{"1", "9876543210123"};
    // '0042' keeps its leading zeros, so a text column must not be turned into numbers.
    QTest::newRow("text kept as text") << "SELECT '1' AS DONEM UNION ALL SELECT '0042'" << int(SQL_WVARCHAR)
                                       << QStringList{"1", "0042"};
    QTest::newRow("union of zero and amount")
        << "SELECT 0 AS X UNION ALL SELECT 19912382.55" << int(SQL_NUMERIC) << QStringList{"0", "19912382.55"};
}

void StandinSqlTest::expressionColumnsKeepEveryValue()
{
    QFETCH(QString, sql);
    QFETCH(int, sqlType);
    QFETCH(QStringList, expected);
    OdbcBatch b = runIn({}, sql);
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    auto set = b.resultSets().value(0);
    QCOMPARE(set.columns.value(0).sqlType, sqlType);
    QVERIFY(!set.rows.isEmpty());
    // plainNumber removes scale padding: "1234567.890000000" becomes "1234567.89", and a first row
    // of "0.000000000" becomes "0".
    QCOMPARE(plainNumber(set.rows.first().value(0)), expected.first());
    QCOMPARE(plainNumber(set.rows.last().value(0)), expected.last());
}

void StandinSqlTest::sumsDecimalsExactly()
{
    // Group 1 must sum to exactly 0.3, which adding doubles would not give. Group 2 is 7839435.77
    // + 6048565.51 + 0.01 = 13888001.29. Group 3 holds only NULL, so its SUM is NULL.
    OdbcBatch b = runIn(
        QStringLiteral("VEZ_002_2024"),
        QStringLiteral(
            "CREATE TABLE AMOUNTS(K int, V decimal(28,9));"
            "INSERT INTO AMOUNTS VALUES(1, 0.1), (1, 0.2), (2, 7839435.77), (2, 6048565.51), (2, 0.01), (3, NULL);"
            "SELECT K, SUM(V) AS S FROM AMOUNTS GROUP BY K ORDER BY K"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    auto set = b.resultSets().value(0);
    QCOMPARE(set.columns.value(1).sqlType, int(SQL_NUMERIC));
    QCOMPARE(set.rows.size(), 3);
    QCOMPARE(plainNumber(set.rows[0][1]), QStringLiteral("0.3"));
    QCOMPARE(plainNumber(set.rows[1][1]), QStringLiteral("13888001.29"));
    QVERIFY(set.rows[2][1].isNull());
}

void StandinSqlTest::reportsSqlServerErrors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid object") << "SELECT * FROM YOKTABLO" << 208 << "Invalid object name 'YOKTABLO'.";
    // A schema-qualified name is reported without its schema.
    QTest::newRow("invalid object, dbo") << "SELECT * FROM dbo.YOKTABLO" << 208 << "Invalid object name 'YOKTABLO'.";
    QTest::newRow("invalid column") << "SELECT NOSUCH FROM DEMKART" << 207 << "Invalid column name 'NOSUCH'.";
    QTest::newRow("invalid qualified column")
        << "SELECT D.NOSUCH FROM DEMKART D" << 207 << "Invalid column name 'NOSUCH'.";
    QTest::newRow("syntax") << "SELECT * FROM DEMKART WHERE" << 102 << "Incorrect syntax near 'WHERE'.";
    QTest::newRow("syntax near word") << "SELEC * FROM DEMKART" << 102 << "Incorrect syntax near 'SELEC'.";
    QTest::newRow("unclosed quote") << "SELECT 'abc" << 105
                                    << "Unclosed quotation mark after the character string 'abc'.";
    QTest::newRow("existing table") << "CREATE TABLE DEMKART(A int)" << 2714
                                    << "There is already an object named 'DEMKART' in the database.";
    QTest::newRow("undeclared variable") << "SELECT @YIL" << 137 << "Must declare the scalar variable \"@YIL\".";
    QTest::newRow("unknown function") << "SELECT NOFUNC(1)" << 195
                                      << "'NOFUNC' is not a recognized built-in function name.";
    QTest::newRow("waitfor, bad time") << "WAITFOR DELAY '1:75'" << 148
                                       << "Incorrect time syntax in time string '1:75' used with WAITFOR.";
    QTest::newRow("waitfor, seconds alone")
        << "WAITFOR DELAY '5'" << 148 << "Incorrect time syntax in time string '5' used with WAITFOR.";
    // Severity 16 makes RAISERROR an error with number 50000; severity 10 in
    // raiserrorBelowElevenIsInformational does not fail the batch.
    QTest::newRow("raiserror from severity 11") << "RAISERROR('olmadi', 16, 1)" << 50000 << "olmadi";
    QTest::newRow("kill, no such session") << "KILL 9999" << 6106 << "Process ID 9999 is not an active process ID.";
}

void StandinSqlTest::reportsSqlServerErrors()
{
    QFETCH(QString, sql);
    QFETCH(int, number);
    QFETCH(QString, text);
    // Every row runs in VEZ_001_2024, where DEMKART exists, so the column and duplicate-table rows
    // fail for the reason named.
    OdbcBatch b = runIn(QStringLiteral("VEZ_001_2024"), sql);
    QVERIFY(!b.ok);
    // The failure message shows the first message the batch produced, or says that there was none.
    QVERIFY2(b.messageText(number).endsWith(text),
             qPrintable(b.messages.isEmpty() ? QStringLiteral("no message") : b.messages.first().text));
}

void StandinSqlTest::failingStatementEndsTheBatch()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    // A missing table fails when the statement runs, not when the batch is compiled. So the CREATE
    // and the first INSERT stay done, and the second INSERT never runs.
    OdbcBatch b = probe.run(QStringLiteral(
        "CREATE TABLE STEPS(N int)\nINSERT INTO STEPS VALUES(1)\nSELECT * FROM YOK\nINSERT INTO STEPS VALUES(2)"));
    QVERIFY(!b.ok);
    QVERIFY(b.hasMessage(208));
    OdbcBatch after = probe.run(QStringLiteral("SELECT N FROM STEPS"));
    // Only the row inserted before the failing SELECT is there.
    QCOMPARE(after.resultSets().value(0).rows, (QList<QStringList>{{"1"}}));
}

void StandinSqlTest::goLineRunsNothing()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    // The server does not treat GO as a separator: the line is a syntax error, and that rejects
    // the whole batch.
    OdbcBatch b = probe.run(QStringLiteral("CREATE TABLE GOTEST(N int)\nGO\nINSERT INTO GOTEST VALUES(1)"));
    QVERIFY(!b.ok);
    QVERIFY(b.messageText(102).endsWith(QStringLiteral("Incorrect syntax near 'GO'.")));
    OdbcBatch after = probe.run(QStringLiteral("SELECT * FROM GOTEST"));
    QVERIFY(after.hasMessage(208)); // not even the statement before the GO ran
    // GO inside a text or as part of a name is no separator.
    QVERIFY(probe.run(QStringLiteral("SELECT 'GO' AS GOAL")).ok);
}

void StandinSqlTest::syntaxErrorAnywhereRunsNothing()
{
    // SQL Server compiles the whole batch first: a typo in the last statement stops the first.
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    QVERIFY(probe.run(QStringLiteral("CREATE TABLE SYNTAX(N int)")).ok);
    OdbcBatch b = probe.run(QStringLiteral("INSERT INTO SYNTAX VALUES(1)\nDELETE FROM SYNTAX WHERE N =\nSELECT 1"));
    QVERIFY(!b.ok);
    QVERIFY(b.hasMessage(102));
    // A count of 0 shows that the INSERT before the faulty DELETE never ran.
    QCOMPARE(probe.run(QStringLiteral("SELECT COUNT(*) FROM SYNTAX")).resultSets().value(0).rows.value(0).value(0),
             QStringLiteral("0"));
    // A name that a statement before it creates is no reason to stop.
    b = probe.run(QStringLiteral("CREATE TABLE LATER(N int)\nINSERT INTO LATER VALUES(5)\nSELECT N FROM LATER"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    QCOMPARE(b.resultSets().value(0).rows, (QList<QStringList>{{"5"}}));
}

void StandinSqlTest::tSqlFormsAreUnderstood_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected"); // the first row
    QTest::newRow("brackets and N literal")
        << "SELECT [DMKKOD], N'ş' AS [Ad Soyad] FROM [dbo].[DEMKART] WHERE DMKKOD = 'A1'" << QStringList{"A1", "ş"};
    // DEMKART holds the two seeded rows.
    QTest::newRow("three-part name") << "SELECT COUNT(*) FROM VEZ_001_2024.dbo.DEMKART" << QStringList{"2"};
    // The empty schema between the dots is accepted; KUR was seeded with 'EUR'.
    QTest::newRow("other database") << "SELECT D FROM [VEZ_002_2024]..KUR" << QStringList{"EUR"};
    // A2 has a NULL DMKCINSI, so ISNULL gives '-'. LEN ignores trailing blanks, so 'ab  ' gives 2.
    QTest::newRow("isnull and len") << "SELECT ISNULL(DMKCINSI, '-'), LEN('ab  ') FROM DEMKART WHERE DMKKOD = 'A2'"
                                    << QStringList{"-", "2"};
    QTest::newRow("set options accepted")
        << "SET NOCOUNT ON; SET ANSI_NULLS ON\nSET DATEFORMAT dmy\nSELECT 1" << QStringList{"1"};
    // Two statements with no separator: only the first row of the first result is compared.
    QTest::newRow("no semicolons") << "SELECT 1 AS A SELECT 2 AS B" << QStringList{"1"};
    QTest::newRow("comments") << "/* a /* nested */ comment */ SELECT 5 -- trailing" << QStringList{"5"};
    QTest::newRow("text joined with +") << "SELECT 'USE ' + DMKKOD + ';' FROM DEMKART WHERE DMKKOD = 'A1'"
                                        << QStringList{"USE A1;"};
    // '3' + 4 adds as numbers and gives 7, while text plus text joins.
    QTest::newRow("numbers still added") << "SELECT 1 + 2, '3' + 4" << QStringList{"3", "7"};
    QTest::newRow("top") << "SELECT TOP 1 DMKKOD FROM DEMKART ORDER BY DMKKOD DESC" << QStringList{"A2"};
    QTest::newRow("top in a subquery") << "SELECT COUNT(*) FROM (SELECT TOP (1) * FROM DEMKART) AS X"
                                       << QStringList{"1"};
    // The result must be 0: nothing has counted rows yet in this fresh connection, and multiplying
    // by 0 removes the session id.
    QTest::newRow("variables of the server") << "SELECT @@ROWCOUNT + 0 * @@SPID" << QStringList{"0"};
}

void StandinSqlTest::tSqlFormsAreUnderstood()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    OdbcBatch b = runIn(QStringLiteral("VEZ_001_2024"), sql);
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    // Only the first row of the first result set is compared.
    QCOMPARE(b.resultSets().value(0).rows.value(0), expected);
}

void StandinSqlTest::twoClientsInDifferentDatabases()
{
    OdbcProbe first, second;
    QVERIFY(first.connect(m_server.odbcConnectionString()));
    QVERIFY(second.connect(m_server.odbcConnectionString()));
    QVERIFY(first.run(QStringLiteral("USE VEZ_001_2024")).ok);
    QVERIFY(second.run(QStringLiteral("USE VEZ_001_2023")).ok);
    QCOMPARE(first.run(QStringLiteral("SELECT DB_NAME()")).resultSets().value(0).rows.value(0).value(0),
             QStringLiteral("VEZ_001_2024"));
    QCOMPARE(second.run(QStringLiteral("SELECT DB_NAME()")).resultSets().value(0).rows.value(0).value(0),
             QStringLiteral("VEZ_001_2023"));
    QVERIFY(first.run(QStringLiteral("SELECT * FROM DEMKART")).ok);
    // Each connection keeps its own current database, and only VEZ_001_2024 has DEMKART.
    QVERIFY(second.run(QStringLiteral("SELECT * FROM DEMKART")).hasMessage(208));
}

void StandinSqlTest::useKeepsAnOpenTransaction()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    QVERIFY(probe.run(QStringLiteral("CREATE TABLE TX(N int)")).ok);
    QVERIFY(probe.run(QStringLiteral("BEGIN TRAN; INSERT INTO TX VALUES(1)")).ok);
    // USE is refused while a transaction is open, and the catalog does not move.
    OdbcBatch refused = probe.run(QStringLiteral("USE VEZ_001_2024"));
    QVERIFY(!refused.ok);
    QCOMPARE(probe.currentCatalog(), QStringLiteral("VEZ_002_2024"));
    QVERIFY(probe.run(QStringLiteral("COMMIT")).ok);
    QVERIFY(probe.run(QStringLiteral("USE VEZ_001_2024")).ok);
    OdbcBatch b = probe.run(QStringLiteral("SELECT N FROM VEZ_002_2024..TX"));
    // The committed row is visible from the other database through a name with an empty schema.
    QCOMPARE(b.resultSets().value(0).rows, (QList<QStringList>{{"1"}}));
}

void StandinSqlTest::nestedTransactionsAreCounted_data()
{
    QTest::addColumn<QStringList>("batches");
    // The @@TRANCOUNT text read after the last batch.
    QTest::addColumn<QString>("tranCount"); // after the batches
    // The row count another connection sees in TN after leftovers are rolled back.
    QTest::addColumn<QString>("rowsSeenElsewhere");
    QTest::addColumn<bool>("lastFails");

    QTest::newRow("inner commit keeps the outer open")
        << QStringList{"BEGIN TRAN; BEGIN TRANSACTION; INSERT INTO TN VALUES(1)", "COMMIT"} << "1"
        << "0" << false;
    QTest::newRow("outer commit makes it durable")
        << QStringList{"BEGIN TRAN; BEGIN TRAN; INSERT INTO TN VALUES(1)", "COMMIT TRAN", "COMMIT TRANSACTION"} << "0"
        << "1" << false;
    QTest::newRow("rollback undoes every level")
        << QStringList{"BEGIN TRAN; BEGIN TRAN; BEGIN TRAN; INSERT INTO TN VALUES(1)", "ROLLBACK TRANSACTION"} << "0"
        << "0" << false;
    // COMMIT or ROLLBACK with no open transaction is an error and leaves the count at 0.
    QTest::newRow("commit without a transaction") << QStringList{"COMMIT"} << "0"
                                                  << "0" << true;
    QTest::newRow("rollback without a transaction") << QStringList{"ROLLBACK"} << "0"
                                                    << "0" << true;
    QTest::newRow("a named transaction") << QStringList{"BEGIN TRAN t1\nINSERT INTO TN VALUES(1)", "COMMIT TRAN t1"}
                                         << "0"
                                         << "1" << false;
}

void StandinSqlTest::nestedTransactionsAreCounted()
{
    QFETCH(QStringList, batches);
    QFETCH(QString, tranCount);
    QFETCH(QString, rowsSeenElsewhere);
    QFETCH(bool, lastFails);

    OdbcProbe probe, other;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2023"))));
    QVERIFY(other.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2023"))));
    QVERIFY(probe.run(QStringLiteral("CREATE TABLE TN(N int)")).ok);
    for (qsizetype b = 0; b < batches.size(); ++b) {
        const OdbcBatch run = probe.run(batches[b]);
        // Every batch must succeed except the last one when lastFails is set.
        QCOMPARE(run.ok, !(lastFails && b + 1 == batches.size()));
    }
    QCOMPARE(probe.run(QStringLiteral("SELECT @@TRANCOUNT")).resultSets().value(0).rows.value(0).value(0), tranCount);
    // A transaction still open is rolled back before the other connection counts, so an
    // uncommitted row is never counted, and DROP TABLE is not held up.
    if (tranCount != u"0")
        QVERIFY(probe.run(QStringLiteral("ROLLBACK")).ok);
    QCOMPARE(other.run(QStringLiteral("SELECT COUNT(*) FROM TN")).resultSets().value(0).rows.value(0).value(0),
             rowsSeenElsewhere);
    // TN is dropped so the next data row can create it again in VEZ_001_2023.
    QVERIFY(probe.run(QStringLiteral("DROP TABLE TN")).ok);
}

void StandinSqlTest::xactAbortDecidesWhatAnErrorEnds_data()
{
    QTest::addColumn<QString>("xactAbort");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("openAfter"); // @@TRANCOUNT after the failing batch

    // A run-time error ends the transaction only with XACT_ABORT on; a syntax
    // error (nothing of the batch runs) and RAISERROR never do.
    QTest::newRow("run-time, off") << "OFF"
                                   << "INSERT INTO TA VALUES(1)"
                                   << "1";
    QTest::newRow("run-time, on") << "ON"
                                  << "INSERT INTO TA VALUES(1)"
                                  << "0";
    QTest::newRow("syntax, on") << "ON"
                                << "INSERT INTO TA VALUES("
                                << "1";
    QTest::newRow("raiserror, on") << "ON"
                                   << "RAISERROR('no', 16, 1)"
                                   << "1";
}

void StandinSqlTest::xactAbortDecidesWhatAnErrorEnds()
{
    QFETCH(QString, xactAbort);
    QFETCH(QString, failing);
    QFETCH(QString, openAfter);

    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2023"))));
    // N is a primary key, so inserting 1 a second time fails when the statement runs.
    QVERIFY(probe.run(QStringLiteral("CREATE TABLE TA(N int PRIMARY KEY)")).ok);
    auto tranCount = [&] {
        return probe.run(QStringLiteral("SELECT @@TRANCOUNT")).resultSets().value(0).rows.value(0).value(0);
    };
    QCOMPARE(tranCount(), QStringLiteral("0"));
    // After this batch the transaction is open and holds one row.
    QVERIFY(
        probe.run(QStringLiteral("SET XACT_ABORT %1; BEGIN TRANSACTION; INSERT INTO TA VALUES(1)").arg(xactAbort)).ok);
    QCOMPARE(tranCount(), QStringLiteral("1"));
    QVERIFY(!probe.run(failing).ok);
    QCOMPARE(tranCount(), openAfter);
    if (openAfter == u"1")
        QVERIFY(probe.run(QStringLiteral("ROLLBACK TRANSACTION")).ok);
    // In every row the table ends up empty, either because the error rolled the transaction back
    // or because of the explicit ROLLBACK.
    QCOMPARE(probe.run(QStringLiteral("SELECT COUNT(*) FROM TA")).resultSets().value(0).rows.value(0).value(0),
             QStringLiteral("0"));
    // TA is dropped so the next data row can create it again.
    QVERIFY(probe.run(QStringLiteral("SET XACT_ABORT OFF; DROP TABLE TA")).ok);
}

void StandinSqlTest::closingAPartlyReadResultCancelsIt()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    // A raw ODBC statement on the probe's connection, used so the result can be left partly read,
    // which OdbcProbe::run does not do.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, probe.handle(), &stmt);
    // A million rows, far more than the ten fetched below.
    const char *sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                      "SELECT i, 'satır ' || i FROM n";
    QVERIFY(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS)));
    for (int k = 0; k < 10; ++k)
        QVERIFY(SQL_SUCCEEDED(SQLFetch(stmt)));
    QElapsedTimer timer;
    timer.start();
    // SQLCancel closes the statement while most rows are still unread. The SELECT 42 below must
    // then get its own result at once on the same connection.
    QVERIFY(SQL_SUCCEEDED(SQLCancel(stmt)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // The connection is usable again at once: the server stopped sending the rest.
    OdbcBatch b = probe.run(QStringLiteral("SELECT 42"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    QCOMPARE(b.resultSets().value(0).rows.value(0).value(0), QStringLiteral("42"));
}

void StandinSqlTest::waitforWaitsAndAttentionEndsIt()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString()));
    QElapsedTimer timer;
    timer.start();
    OdbcBatch shortWait = probe.run(QStringLiteral("WAITFOR DELAY '00:00:00.300'\nSELECT 5"));
    QVERIFY2(shortWait.ok, qPrintable(shortWait.messages.value(0).text));
    // The short WAITFOR must really wait at least its 300 ms before SELECT 5 runs.
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(shortWait.resultSets().value(0).rows.value(0).value(0), QStringLiteral("5"));

    // A long wait ends as soon as the client cancels (ATTENTION), and the
    // statements after it do not run.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, probe.handle(), &stmt);
    // The cancel comes from a second thread 200 ms in, while SQLExecDirect is still blocked on
    // this one.
    std::thread canceller([stmt] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SQLCancel(stmt);
    });
    timer.restart();
    // Without the cancel this would wait 10 s and then create AFTER_WAIT.
    const char *sql = "WAITFOR DELAY '00:00:10'\nCREATE TABLE AFTER_WAIT(N int)";
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS);
    const qint64 elapsed = timer.elapsed();
    canceller.join();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // The cancelled call reports SQL_ERROR, and it must return well before the 10 s wait, under
    // 1200 ms.
    QCOMPARE(rc, SQLRETURN(SQL_ERROR));
    QVERIFY2(elapsed < 1200, qPrintable(QString::number(elapsed)));
    // A count of 0 shows the CREATE after the WAITFOR never ran.
    OdbcBatch after = probe.run(QStringLiteral("SELECT COUNT(*) FROM sys.tables WHERE name = 'AFTER_WAIT'"));
    QVERIFY2(after.ok, qPrintable(after.messages.value(0).text));
    QCOMPARE(after.resultSets().value(0).rows.value(0).value(0), QStringLiteral("0"));
}

void StandinSqlTest::raiserrorBelowElevenIsInformational()
{
    // Severity 10 with NOWAIT, a PRINT and a SELECT in one batch; the batch must still succeed.
    OdbcBatch b = runIn(QStringLiteral("VEZ_001_2024"),
                        QStringLiteral("RAISERROR('bilgi notu', 10, 3) WITH NOWAIT\nPRINT 've bu'\nSELECT 1"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    QVERIFY(b.messageText(50000).endsWith(QStringLiteral("bilgi notu")));
    QCOMPARE(b.resultSets().size(), 1);
    bool printSeen = false;
    for (const auto &m : b.messages) {
        printSeen = printSeen || m.text.endsWith(QStringLiteral("ve bu"));
        // Every message of the batch, from RAISERROR and from PRINT, must carry SQLSTATE 01000,
        // the informational state.
        QCOMPARE(m.state, QStringLiteral("01000"));
    }
    QVERIFY(printSeen);
}

void StandinSqlTest::killDropsAnotherSession()
{
    OdbcProbe victim;
    QVERIFY(victim.connect(m_server.odbcConnectionString()));
    // The victim's own session id, read through its connection.
    const QString spid = victim.run(QStringLiteral("SELECT @@SPID")).resultSets().value(0).rows.value(0).value(0);
    QVERIFY(!spid.isEmpty());

    OdbcProbe other;
    QVERIFY(other.connect(m_server.odbcConnectionString()));
    // The literal "@@SPID" in the statement text is replaced by the number the other connection
    // read for itself, so KILL gets a plain number.
    OdbcBatch own = other.run(
        QStringLiteral("KILL @@SPID")
            .replace(QStringLiteral("@@SPID"),
                     other.run(QStringLiteral("SELECT @@SPID")).resultSets().value(0).rows.value(0).value(0)));
    QVERIFY(!own.ok);
    QVERIFY(own.messageText(6104).endsWith(QStringLiteral("Cannot use KILL to kill your own process.")));
    OdbcBatch kill = other.run(QStringLiteral("KILL %1").arg(spid));
    QVERIFY2(kill.ok, qPrintable(kill.messages.value(0).text));
    // After KILL the victim's connection can no longer run a batch.
    QVERIFY(!victim.run(QStringLiteral("SELECT 1")).ok);
}

void StandinSqlTest::longTextComesBackWhole()
{
    // Three characters repeated 3000 times give 9000, and LEN must count characters: each of these
    // letters takes two bytes in UTF-8.
    const QString longText = QString(QStringLiteral("çığ")).repeated(3000); // 9000 characters
    OdbcBatch b = runIn(QStringLiteral("VEZ_002_2024"),
                        QStringLiteral("CREATE TABLE NOTES(V nvarchar(max)); INSERT INTO NOTES VALUES(N'%1'); "
                                       "SELECT V, LEN(V) FROM NOTES")
                            .arg(longText));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    auto row = b.resultSets().value(0).rows.value(0);
    QCOMPARE(row.value(1), QStringLiteral("9000"));
    QCOMPARE(row.value(0), longText);
}

void StandinSqlTest::preparedStatementsWithParameters()
{
    // SQLPrepare/SQLExecute and bound parameters go out as remote procedure calls.
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2024"))));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, probe.handle(), &stmt);
    // The two ? markers are filled by the bound parameters below.
    QVERIFY(SQL_SUCCEEDED(SQLPrepare(
        stmt, (SQLCHAR *)"SELECT DMKKOD, DMKGIRTUTAR FROM DEMKART WHERE DMKKOD = ? AND DMKGIRTUTAR > ?", SQL_NTS)));
    std::u16string code = u"A1";
    // The length is given in bytes, without a terminator: 2 characters of 2 bytes give 4.
    SQLLEN codeLength = SQLLEN(code.size() * sizeof(char16_t));
    // A1's 12345.67 is above 100.5, so exactly one row matches.
    double minimum = 100.5;
    QVERIFY(SQL_SUCCEEDED(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, code.data(), 0, &codeLength)));
    QVERIFY(SQL_SUCCEEDED(
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &minimum, 0, nullptr)));
    for (int round = 0; round < 2; ++round) { // the second run reuses the prepared handle
        SQLRETURN rc = SQLExecute(stmt);
        QVERIFY2(SQL_SUCCEEDED(rc), qPrintable(OdbcProbe::diagnostics(SQL_HANDLE_STMT, stmt).value(0).text));
        QVERIFY(SQL_SUCCEEDED(SQLFetch(stmt)));
        QCOMPARE(OdbcProbe::textOf(stmt, 1), QStringLiteral("A1"));
        // The decimal(28,9) value comes back padded to 9 decimals.
        QCOMPARE(OdbcProbe::textOf(stmt, 2), QStringLiteral("12345.670000000"));
        QCOMPARE(SQLFetch(stmt), SQLRETURN(SQL_NO_DATA));
        // The cursor must be closed before the same statement can be executed again in the next
        // round.
        SQLCloseCursor(stmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

void StandinSqlTest::keysAndColumnsInTheCatalog()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    // The primary key spans two columns, MODUL then KONU, and the two indexes add one unique and
    // one plain index.
    OdbcBatch made = probe.run(
        QStringLiteral("CREATE TABLE AYARLAR (ACIKLAMA nvarchar(40), MODUL smallint NOT NULL, KONU smallint NOT NULL,"
                       " KOD varchar(10), PRIMARY KEY (MODUL, KONU))\n"
                       "CREATE UNIQUE INDEX AYARLAR_KOD ON AYARLAR (KOD)\n"
                       "CREATE INDEX AYARLAR_ACIKLAMA ON AYARLAR (ACIKLAMA)"));
    QVERIFY2(made.ok, qPrintable(made.messages.value(0).text));

    // As a client asks SQL Server: by OBJECT_ID, the name in any letter case.
    OdbcBatch columns = probe.run(
        QStringLiteral("SELECT c.name, c.column_id, c.is_nullable, c.is_identity, c.is_computed FROM sys.columns c"
                       " WHERE c.object_id = OBJECT_ID('[dbo].[ayarlar]') ORDER BY c.column_id"));
    QVERIFY2(columns.ok, qPrintable(columns.messages.value(0).text));
    // is_nullable is 0 only for the columns declared NOT NULL.
    QCOMPARE(columns.resultSets().value(0).rows, (QList<QStringList>{{"ACIKLAMA", "1", "1", "0", "0"},
                                                                     {"MODUL", "2", "0", "0", "0"},
                                                                     {"KONU", "3", "0", "0", "0"},
                                                                     {"KOD", "4", "1", "0", "0"}}));
    OdbcBatch keys = probe.run(
        QStringLiteral("SELECT i.is_primary_key, i.is_unique, c.name FROM sys.indexes i"
                       " JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id"
                       " JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id"
                       " JOIN sys.tables t ON t.object_id = i.object_id JOIN sys.schemas s ON s.schema_id = t.schema_id"
                       " WHERE t.name = 'AYARLAR' AND s.name = 'dbo' AND ic.is_included_column = 0"
                       " ORDER BY i.is_primary_key DESC, i.is_unique DESC, ic.key_ordinal"));
    QVERIFY2(keys.ok, qPrintable(keys.messages.value(0).text));
    // Primary-key columns come first in key order, then the unique KOD, then the plain ACIKLAMA.
    QCOMPARE(keys.resultSets().value(0).rows,
             (QList<QStringList>{{"1", "1", "MODUL"}, {"1", "1", "KONU"}, {"0", "1", "KOD"}, {"0", "0", "ACIKLAMA"}}));
    // Another schema or database, or no such table: NULL.
    OdbcBatch none = probe.run(
        QStringLiteral("SELECT OBJECT_ID('AYARLAR') - OBJECT_ID('VEZ_002_2024.dbo.AYARLAR'), OBJECT_ID('sys.AYARLAR'),"
                       " OBJECT_ID('VEZ_001_2024.dbo.AYARLAR'), OBJECT_ID('YOK')"));
    QCOMPARE(none.resultSets().value(0).rows, (QList<QStringList>{{"0", QString(), QString(), QString()}}));
}

void StandinSqlTest::identityColumnFillsItself()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    OdbcBatch made = probe.run(QStringLiteral(
        "CREATE TABLE FISLER (FISNO int IDENTITY(1,1) NOT NULL PRIMARY KEY CLUSTERED, ACIKLAMA nvarchar(40))\n"
        "INSERT INTO FISLER (ACIKLAMA) VALUES (N'bir')\n"
        "INSERT INTO FISLER (ACIKLAMA) VALUES (N'iki'); SELECT CAST(SCOPE_IDENTITY() AS bigint) AS ID, @@ROWCOUNT AS "
        "N"));
    QVERIFY2(made.ok, qPrintable(made.messages.value(0).text));
    // SCOPE_IDENTITY gives 2 after the second insert, and @@ROWCOUNT in the same SELECT still
    // holds that insert's 1.
    QCOMPARE(made.resultSets().value(0).rows, (QList<QStringList>{{"2", "1"}}));
    OdbcBatch columns = probe.run(QStringLiteral("SELECT name, is_identity, is_nullable FROM sys.columns WHERE "
                                                 "object_id = OBJECT_ID('FISLER') ORDER BY column_id"));
    // The identity column is NOT NULL, so is_nullable is 0 for it.
    QCOMPARE(columns.resultSets().value(0).rows, (QList<QStringList>{{"FISNO", "1", "0"}, {"ACIKLAMA", "0", "1"}}));
    // It keeps its declared type, and numbers never come back after a delete.
    OdbcBatch again = probe.run(QStringLiteral("DELETE FROM FISLER WHERE FISNO = 2\n"
                                               "INSERT INTO FISLER (ACIKLAMA) VALUES (N'üç')\n"
                                               "SELECT FISNO, ACIKLAMA FROM FISLER ORDER BY FISNO"));
    QVERIFY2(again.ok, qPrintable(again.messages.value(0).text));
    QCOMPARE(again.resultSets().value(0).columns.value(0).sqlType, int(SQL_INTEGER));
    // After 2 is deleted, the next insert gets 3, and the column still reports SQL_INTEGER.
    QCOMPARE(again.resultSets().value(0).rows, (QList<QStringList>{{"1", "bir"}, {"3", "üç"}}));
}

QTEST_GUILESS_MAIN(StandinSqlTest)
#include "tst_sql.moc"

void StandinSqlTest::savepointUndoesOnlyItsPart()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_002_2024"))));
    QVERIFY(probe.run(QStringLiteral("CREATE TABLE KAYIT(N int)")).ok);
    // SAVE TRANSACTION with no transaction open is an error.
    OdbcBatch outside = probe.run(QStringLiteral("SAVE TRANSACTION ara"));
    QVERIFY(!outside.ok);
    QVERIFY(outside.hasMessage(628));
    OdbcBatch b = probe.run(QStringLiteral("BEGIN TRAN; INSERT INTO KAYIT VALUES(1)\n"
                                           "SAVE TRANSACTION ara; INSERT INTO KAYIT VALUES(2)\n"
                                           "ROLLBACK TRANSACTION ara\n"
                                           "SELECT @@TRANCOUNT AS T, (SELECT COUNT(*) FROM KAYIT) AS N"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    // ROLLBACK TRANSACTION ara undoes only the insert of 2: @@TRANCOUNT stays 1 and one row is
    // left.
    QCOMPARE(b.resultSets().value(0).rows, (QList<QStringList>{{"1", "1"}})); // the transaction and its first row stay
    // An unknown savepoint name is an error, yet the COMMIT after it still finds the transaction
    // open.
    OdbcBatch unknown = probe.run(QStringLiteral("ROLLBACK TRAN yok"));
    QVERIFY(unknown.hasMessage(6401));
    QVERIFY(probe.run(QStringLiteral("COMMIT")).ok);
    // A new connection sees the committed row, and only that row.
    QCOMPARE(runIn(QStringLiteral("VEZ_002_2024"), QStringLiteral("SELECT N FROM KAYIT")).resultSets().value(0).rows,
             (QList<QStringList>{{"1"}}));
}

void StandinSqlTest::outputGivesTheWrittenRows_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QList<QStringList>>("rows"); // the OUTPUT rows, then @@ROWCOUNT
    QTest::addColumn<QString>("rowCount");
    // inserted.* returns ID and AD; ID comes from the NEWID() default and is checked as "NEW"
    // below.
    QTest::newRow("insert, key from a default")
        << "INSERT INTO CIKTI (AD) OUTPUT inserted.* VALUES (N'üç')" << QList<QStringList>{{"NEW", "üç"}} << "1";
    // 'b%' matches only 'bir'.
    QTest::newRow("update, named column")
        << "UPDATE CIKTI SET AD = N'yeni' OUTPUT inserted.AD WHERE AD LIKE 'b%'" << QList<QStringList>{{"yeni"}} << "1";
    QTest::newRow("delete") << "DELETE FROM CIKTI OUTPUT deleted.AD WHERE AD <> N'bir'" << QList<QStringList>{{"iki"}}
                            << "1";
    // With nothing matched, OUTPUT must still produce a result set with no rows, because two sets
    // are expected below.
    QTest::newRow("nothing matched") << "UPDATE CIKTI SET AD = N'x' OUTPUT inserted.* WHERE 1 = 0"
                                     << QList<QStringList>{} << "0";
}

void StandinSqlTest::outputGivesTheWrittenRows()
{
    QFETCH(QString, write);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, rowCount);
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2023"))));
    // Every data row reuses CIKTI in VEZ_001_2023, so the table left by the previous row is
    // removed first.
    QVERIFY(probe.run(QStringLiteral("DROP TABLE IF EXISTS CIKTI")).ok);
    QVERIFY(probe
                .run(QStringLiteral("CREATE TABLE CIKTI (ID uniqueidentifier NOT NULL DEFAULT (NEWID()) PRIMARY KEY,"
                                    " AD nvarchar(10)); INSERT INTO CIKTI (AD) VALUES (N'bir'), (N'iki')"))
                .ok);
    OdbcBatch b = probe.run(write + QStringLiteral("; SELECT @@ROWCOUNT AS SAYI"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    const QList<yorsabat::testing::OdbcResult> sets = b.resultSets();
    QCOMPARE(sets.size(), 2);
    QList<QStringList> written = sets[0].rows;
    // Only inserted.* rows have two values; their server-made key is checked for 36 characters and
    // replaced so that it can be compared.
    for (QStringList &row : written)
        if (row.size() == 2) {
            QCOMPARE(row[0].size(), 36); // a uniqueidentifier the server made
            row[0] = QStringLiteral("NEW");
        }
    QCOMPARE(written, rows);
    QCOMPARE(sets[1].rows, (QList<QStringList>{{rowCount}}));
}

void StandinSqlTest::triggerRowsComeBeforeTheStatementsOwnCount()
{
    OdbcProbe probe;
    QVERIFY(probe.connect(m_server.odbcConnectionString(QStringLiteral("VEZ_001_2023"))));
    QVERIFY(probe
                .run(QStringLiteral("CREATE TABLE TETIKLI (K int PRIMARY KEY, V nvarchar(10));"
                                    " INSERT INTO TETIKLI VALUES (1, 'a'), (2, 'b')"))
                .ok);
    // The trigger's body is a SELECT, so each firing adds a result set ahead of the statement's
    // own.
    OdbcBatch made = probe.run(QStringLiteral("CREATE TRIGGER TR_TETIKLI ON dbo.TETIKLI AFTER UPDATE, DELETE AS\n"
                                              "SELECT COUNT(*) AS TETIK FROM TETIKLI"));
    QVERIFY2(made.ok, qPrintable(made.messages.value(0).text));
    // The trigger is listed for its table and is enabled.
    OdbcBatch listed =
        probe.run(QStringLiteral("SELECT COUNT(*) FROM sys.triggers WHERE parent_id = OBJECT_ID('TETIKLI')"
                                 " AND is_disabled = 0"));
    QCOMPARE(listed.resultSets().value(0).rows, (QList<QStringList>{{"1"}}));
    // It runs once for the statement, also when no row matched; @@ROWCOUNT stays the statement's.
    OdbcBatch b = probe.run(QStringLiteral("UPDATE TETIKLI SET V = 'x' WHERE K = 9; SELECT @@ROWCOUNT AS SAYI"));
    QVERIFY2(b.ok, qPrintable(b.messages.value(0).text));
    const QList<yorsabat::testing::OdbcResult> sets = b.resultSets();
    QCOMPARE(sets.size(), 2);
    // No row has K = 9, yet the trigger still fires and counts the table's 2 rows.
    QCOMPARE(sets[0].rows, (QList<QStringList>{{"2"}}));
    QCOMPARE(sets[1].rows, (QList<QStringList>{{"0"}}));
    // Not for an INSERT; and an OUTPUT without INTO is refused on such a table.
    OdbcBatch insert = probe.run(QStringLiteral("INSERT INTO TETIKLI VALUES (3, 'c')"));
    QVERIFY(insert.ok);
    // An INSERT does not fire the trigger, so no result set comes back.
    QCOMPARE(insert.resultSets().size(), 0);
    OdbcBatch output = probe.run(QStringLiteral("DELETE FROM TETIKLI OUTPUT deleted.* WHERE K = 3"));
    QVERIFY(!output.ok);
    // An OUTPUT without INTO on a table with this trigger is refused with error 334.
    QVERIFY(output.hasMessage(334));
}

// The connect button, the database list and the table browser against the
// stand-in server, over TCP through the ODBC driver.
#include "data/Connection.h"
#include "data/Query.h"
#include "server/ServerCommands.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/TSql.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace yorsabat;
using namespace yorsabat::server;
using namespace yorsabat::data;
using testing::StandinServer;

namespace {

// The real settings file of the working directory, with a count of the saves
// and, on demand, a refused write.
struct RecordingSettings : LoginSettings
{
    // Counts every call to saveLogin, including refused ones, because the increment comes before
    // the throw; the tests compare it with the number of connects that reached the save step.
    int saves = 0;
    bool refuse = false;
    // Records whether this window's connection was already open when the save ran, so a test can
    // check that the save comes after the open.
    bool connectionOpenAtSave = false;
    // Set by Window's constructor; while it is null, connectionOpenAtSave stays false.
    const Connection *connection = nullptr;
    void saveLogin(const TextBox &authentication, const TextBox &server, const TextBox &user,
                   const TextBox &password) override
    {
        ++saves;
        connectionOpenAtSave = connection && connection->isOpen();
        // A refused save throws before anything is written, so after init() has removed the file
        // there is still no settings file.
        if (refuse)
            throw Error(QStringLiteral("Unable to write to /nowhere/Yorsabat.INI"));
        // Writes to Yorsabat.INI in the current directory, which settingsLines() reads back.
        settings::saveLogin(authentication, server, user, password);
    }
};

// currentRow returns whatever the test put in row; doubleClickAppendsQuery sets -1 for a grid with
// no rows.
struct PlainGrid : GridCursor
{
    int row = 0;
    int currentRow() const override { return row; }
};

// The main window's controls and data objects around the three commands.
struct Window
{
    // Starts with ServerConnection::connectCaption, as the button does before any click; the tests
    // read value to tell which state the connector left.
    plain::Caption button{ServerConnection::connectCaption};
    // Must be declared before query2: members are built in declaration order, and the
    // constructor's initializer sets this flag before query2 chooses its connection.
    bool listOnOtherConnection = false;
    // connectDisconnectConnect switches this to the Windows value; the saved settings line shows
    // whatever text is here.
    plain::TextBox authentication{QStringLiteral("SQL Server Yetkilendirmesi")};
    plain::TextBox server;
    plain::TextBox user{QStringLiteral("sa")};
    // The user and password the demo server accepts; failingLogin overrides the password to get a
    // refused login.
    plain::TextBox password{QStringLiteral("vqx")};
    plain::TextBox prefix{QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;")};
    // An SQL LIKE pattern: "_" matches one character and "%" any run, as the listFill rows show.
    plain::TextBox pattern{QStringLiteral("VEZ_%_2024%")};
    plain::TextBox filter;
    plain::Toggle showMaster;
    plain::BusyCursor busy;
    plain::StatusLine status;
    plain::CheckList list;
    plain::Editor editor;
    PlainGrid grid;
    RecordingSettings settings;

    // Shared by query1 and query3, and by query2 unless listOnOtherConnection; open() and the
    // connector both open this one.
    Connection connection;
    Connection otherConnection; // a list query that cannot reach the server, when asked for
    Query query1{connection, QStringLiteral("ADOQuery1")};
    // The database list query, bound once at construction; on otherConnection the list fails while
    // the main connection is open, which failureAfterOpenLeavesCaption needs.
    Query query2{listOnOtherConnection ? otherConnection : connection, QStringLiteral("ADOQuery2")};
    Query query3{connection, QStringLiteral("ADOQuery3")};
    // Holds references to the connection, queries, settings and every control above, so it must be
    // declared after all of them; the three references below reach its commands.
    ServerCommands commands{connection, query1, query2, query3, settings,
                            {button, authentication, server, user, password, prefix, pattern, filter, showMaster,
                             list, editor, grid, busy, status}};
    DatabaseList &databases = commands.databases;
    ServerConnection &connector = commands.connection;
    TableBrowser &browser = commands.browser;

    // port is the server to reach; the flag only decides which connection query2 uses.
    explicit Window(quint16 port, bool listOnOtherConnection = false)
        : listOnOtherConnection(listOnOtherConnection), server(QStringLiteral("127.0.0.1,%1").arg(port))
    {
        // Lets RecordingSettings observe this window's connection at save time.
        settings.connection = &connection;
    }

    // Opens the connection as a connect would, without the button, and
    // forgets the after-connect step's status line write.
    void open()
    {
        // Uses the same builder whose output failingLogin compares with the connection string,
        // keeping the order prefix, user, password, server.
        connection.setConnectionString(buildConnectionString(prefix.text(), user.text(), password.text(),
                                                             server.text()));
        connection.open();
        status.writes.clear();
    }
    void use(const QString &database)
    {
        // Runs a USE statement on the shared connection, changing its current database for query3
        // and the browser as well.
        query1.setSql(tsql::useStatement(database));
        query1.execSql();
    }
    // Replaces every item; the bool of each pair is its checked state.
    void setList(const QList<QPair<QString, bool>> &items) { list.items = items; }

    QStringList items() const
    {
        QStringList names;
        for (const auto &item : list.items)
            names << item.first;
        return names;
    }
    QStringList tables() const
    {
        QStringList names;
        // result() is null before query3 has run, which gives an empty list; column 0 holds the
        // table name.
        if (const ResultSet *rows = query3.result())
            for (std::int64_t row = 0; row < rows->rowCount(); ++row)
                names << rows->asText(row, 0);
        return names;
    }
};

// Takes its argument by value and sorts the copy, so the caller's list keeps the server's order.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Runs a command that must fail; returns its message.
template <typename F>
QString failure(F &&command)
{
    // Only Error is caught; any other exception leaves this function and fails the test.
    try {
        command();
    } catch (const Error &error) {
        return error.message();
    }
    // Same text as noError, so a command that completes compares equal to noError in SUCCEEDS and
    // in the tests.
    return QStringLiteral("<no error>"); // noError
}

// A command whose own error message were exactly this text would pass as a success.
const QString noError = QStringLiteral("<no error>");

} // namespace

// A command that must succeed; its error fails the test with the server's log.
#define SUCCEEDS(command)                                                                           \
    do {                                                                                            \
        const QString error_ = failure([&] { command; });                                           \
        QVERIFY2(error_ == noError, qPrintable(error_ + QLatin1Char('\n') + m_server->standardError())); \
    } while (false)

// One server, started in initTestCase, serves every test; init runs before each test function, and
// QtTest runs the private slots in the order they are declared.
class RoadServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void connectDisconnectConnect();
    void failingLogin_data();
    void failingLogin();
    void passwordWithSemicolonLogsIn();
    void failureAfterOpenLeavesCaption_data();
    void failureAfterOpenLeavesCaption();

    void listFill_data();
    void listFill();
    void plusRechecksEveryItem();

    void listClick_data();
    void listClick();
    void failingUseKeepsGrid();
    void filterTyping_data();
    void filterTyping();
    void doubleClickAppendsQuery();
    void doubleClickBeforeAnyTableList();
    void doubleClickQuotesTheName();
    void closedConnectionReopens();

private:
    // The current directory for the whole run, so the settings file is written inside it;
    // QTemporaryDir removes the directory when destroyed.
    QTemporaryDir m_workDir;
    // Created only after the working directory is set.
    std::unique_ptr<StandinServer> m_server;
};

namespace {

// The five databases the default pattern matches; they are listed in sorted order, so
// sorted(items()) compares with this directly.
const QStringList company2024 = {QStringLiteral("VEZ_001_2024"), QStringLiteral("VEZ_002_2024"),
                                 QStringLiteral("VEZ_003_2024"), QStringLiteral("VEZ_004_2024"),
                                 QStringLiteral("VEZ_005_2024")};
// Hidden from the list unless showMaster is checked.
const QStringList packageMasters = {QStringLiteral("VEZ_MASTER"), QStringLiteral("VEZ_MASTERV8"),
                                    QStringLiteral("VEZ_MASTERSB")};
// Besides the demo instance: a name that only begins like a master database,
// and one with a quote.
const QString masterLookalike = QStringLiteral("VEZ_MASTERX");
// The single quote checks that patterns, USE and CREATE handle a quote inside a name.
const QString quotedName = QStringLiteral("O'NEIL");
// Match "%" but not the default pattern: VEZ_001_2023 differs only in its year, and VEZ ARSIV 2022
// contains blanks.
const QStringList otherDatabases = {QStringLiteral("VEZ_001_2023"), QStringLiteral("VEZ ARSIV 2022"),
                                    QStringLiteral("PERSONEL_TAKIP"), masterLookalike, quotedName};
// Tables the click and filter tests expect in every company database.
const QStringList companyTables = {QStringLiteral("DEMHAR"), QStringLiteral("DEMKART"),
                                   QStringLiteral("MUHHAR"), QStringLiteral("SABITLER")};

// Every company database gets a table of its own, so a table list shows
// which database it was read from.
QString markerTable(const QString &database)
{
    // Blanks become underscores, e.g. "VEZ ARSIV 2022" gives MARK_VEZ_ARSIV_2022, a name
    // initTestCase can use unquoted in CREATE TABLE.
    return QStringLiteral("MARK_") + QString(database).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QStringList markers(const QStringList &tables)
{
    // Keeps only the marker tables; a table list with exactly one marker shows which database it
    // came from.
    return tables.filter(QRegularExpression(QStringLiteral("^MARK_")));
}

QString settingsPath()
{
    // Relative to the current directory, which initTestCase moved into m_workDir.
    return QDir::current().filePath(QStringLiteral("Yorsabat.INI"));
}

QStringList settingsLines()
{
    QFile file(settingsPath());
    // A missing file gives an empty list, which the failure tests rely on to show that nothing was
    // saved.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting on LF or CRLF and dropping empty lines makes the comparison ignore line endings
    // and a trailing newline.
    return QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")),
                                                   Qt::SkipEmptyParts);
}

} // namespace

void RoadServer::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    // Must come before any Window saves, or the settings file would land in the original
    // directory.
    QVERIFY(QDir::setCurrent(m_workDir.path()));

    StandinServer::Options options;
    // The demo seed provides the databases and tables the expected lists name.
    options.seedDemo = true;
    m_server = std::make_unique<StandinServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));

    // This window only creates the extra databases and marker tables; it is destroyed when
    // initTestCase returns.
    Window setup(m_server->port());
    setup.open();
    // Bracket quoting is enough here because the name contains no closing bracket that would need
    // doubling.
    setup.query1.setSql(QStringLiteral("CREATE DATABASE [%1]").arg(masterLookalike));
    setup.query1.execSql();
    setup.query1.setSql(QStringLiteral("CREATE DATABASE [O'NEIL]"));
    setup.query1.execSql();
    // Markers go only into the databases the click and filter tests switch to.
    for (const QString &database : company2024 + QStringList{QStringLiteral("VEZ ARSIV 2022")}) {
        // The USE on query1's connection makes the following CREATE TABLE land in that database.
        setup.use(database);
        setup.query1.setSql(QStringLiteral("CREATE TABLE %1 (a int)").arg(markerTable(database)));
        setup.query1.execSql();
    }
}

void RoadServer::init()
{
    // Every test starts without a settings file, so settingsLines() shows only what that test
    // saved.
    QFile::remove(settingsPath());
}

void RoadServer::connectDisconnectConnect()
{
    Window w(m_server->port());
    w.authentication.value = QStringLiteral("Windows Yetkilendirmesi");

    SUCCEEDS(w.connector.connectOrDisconnect());
    QCOMPARE(w.button.value, QStringLiteral("Bağlandı"));
    QVERIFY(w.connection.isOpen());
    // Only the five company databases match the default pattern, and each must arrive checked.
    QCOMPARE(sorted(w.items()), company2024);
    for (const auto &item : w.list.items)
        QVERIFY2(item.second, qPrintable(item.first));
    // The after-connect step shows the login's database, the fill the count.
    QCOMPARE(w.status.writes, QStringList({QStringLiteral("master"), QStringLiteral("5")}));
    // On at the start, again before the fill and by the fill itself; off at its end.
    QCOMPARE(w.busy.ons, 3);
    QVERIFY(!w.busy.busy);
    // Saved once, and after the connection was already open.
    QCOMPARE(w.settings.saves, 1);
    QVERIFY(w.settings.connectionOpenAtSave);
    QCOMPARE(settingsLines(), QStringList({QStringLiteral("[MSSQL]"),
                                           QStringLiteral("Yetkilendirme=Windows Yetkilendirmesi"),
                                           QStringLiteral("Sunucu=") + w.server.value,
                                           QStringLiteral("Kullanici=sa"), QStringLiteral("Parola=vqx")}));

    // One item unchecked to show that disconnecting leaves the list and its checks as they are.
    w.list.items[1].second = false;
    SUCCEEDS(w.connector.connectOrDisconnect());
    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));
    QVERIFY(!w.connection.isOpen());
    // The disconnect writes no status, sets no busy cursor and does not save.
    QCOMPARE(w.list.count(), 5);
    QVERIFY(!w.list.items[1].second);
    QCOMPARE(w.status.writes.size(), 2);
    QCOMPARE(w.busy.ons, 3);
    QCOMPARE(w.settings.saves, 1);

    SUCCEEDS(w.connector.connectOrDisconnect());
    QCOMPARE(w.button.value, QStringLiteral("Bağlandı"));
    QCOMPARE(sorted(w.items()), company2024);
    // Connecting again refills the list, which checks the unchecked item once more.
    QVERIFY(w.list.items[1].second);
    QCOMPARE(w.status.value, QStringLiteral("5"));
    // Every successful connect saves again.
    QCOMPARE(w.settings.saves, 2);
}

void RoadServer::failingLogin_data()
{
    QTest::addColumn<QString>("password");
    // -1 asks for a server started with a fault delay.
    QTest::addColumn<int>("port"); // 0: the demo server's
    QTest::addColumn<QString>("message");

    QTest::newRow("refused login") << "wrong" << 0 << "Login failed for user 'sa'.";
    // A server that stopped leaves a port nobody listens on.
    StandinServer gone;
    QVERIFY2(gone.start(), qPrintable(gone.errorText()));
    // The port is read before stop, while it is still known.
    const int closedPort = gone.port();
    gone.stop();
    // An empty message checks only that the connect fails and how long it takes, not the driver's
    // text.
    QTest::newRow("nobody listening") << "vqx" << closedPort << "";
    QTest::newRow("server that does not answer") << "vqx" << -1 << "";
}

void RoadServer::failingLogin()
{
    QFETCH(QString, password);
    QFETCH(int, port);
    QFETCH(QString, message);

    std::unique_ptr<StandinServer> silent;
    if (port < 0) {
        StandinServer::Options options;
        // This server gets a 5000 fault delay; finishing under the 4000 ms bound below shows the
        // connect does not wait it out.
        options.extraArguments = {QStringLiteral("--fault-delay"), QStringLiteral("5000")};
        silent = std::make_unique<StandinServer>(options);
        QVERIFY2(silent->start(), qPrintable(silent->errorText()));
        port = silent->port();
    }
    // Port 0 uses the demo server.
    Window w(port > 0 ? quint16(port) : m_server->port());
    w.password.value = password;
    // A list item and a status text set before the click; both must survive the failed connect.
    w.setList({{QStringLiteral("kept"), false}});
    w.status.setText(QStringLiteral("before"));

    QElapsedTimer clock;
    clock.start();
    const QString error = failure([&] { w.connector.connectOrDisconnect(); });
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(error != noError, "the connect did not fail");
    if (!message.isEmpty())
        QVERIFY2(error.contains(message), qPrintable(error));
    // The one-second login timeout bounds it; a driver's own retries would take far longer.
    QVERIFY2(elapsed < 4000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));

    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));
    QVERIFY(!w.connection.isOpen());
    // The connection string was already set before the open failed, built the same way as in
    // open().
    QCOMPARE(w.connection.connectionString(),
             buildConnectionString(w.prefix.value, w.user.value, w.password.value, w.server.value));
    QCOMPARE(w.settings.saves, 0);
    QVERIFY(!QFile::exists(settingsPath()));
    QCOMPARE(w.items(), QStringList{QStringLiteral("kept")});
    QCOMPARE(w.status.writes, QStringList{QStringLiteral("before")});
}

void RoadServer::passwordWithSemicolonLogsIn()
{
    // ";" would end the value and a leading quote open a quoted one: both
    // reach the server as typed.
    const QString password = QStringLiteral("'ş;i=fre\"");
    StandinServer::Options options;
    // Registers the user with exactly this password on the new server.
    options.extraArguments = {QStringLiteral("--login"), QStringLiteral("ayşe:") + password};
    StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));

    Window w(server.port());
    w.user.value = QStringLiteral("ayşe");
    w.password.value = password;
    w.connector.connectOrDisconnect();
    QCOMPARE(w.button.value, QStringLiteral("Bağlandı"));
    // Nothing of the demo instance here: the status line shows a bare 0.
    QCOMPARE(w.list.count(), 0);
    QCOMPARE(w.status.value, QStringLiteral("0"));
    // The password is saved exactly as typed.
    QVERIFY(settingsLines().contains(QStringLiteral("Parola=") + password));
}

void RoadServer::failureAfterOpenLeavesCaption_data()
{
    QTest::addColumn<bool>("settingsRefused");
    QTest::newRow("settings file refused") << true;
    QTest::newRow("database list failed") << false;
}

void RoadServer::failureAfterOpenLeavesCaption()
{
    QFETCH(bool, settingsRefused);

    // The second argument is true only for the list-failure row, putting query2 on
    // otherConnection.
    Window w(m_server->port(), !settingsRefused);
    w.settings.refuse = settingsRefused;
    if (!settingsRefused) // the list query's connection points at a port nobody listens on
        w.otherConnection.setConnectionString(QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=vqx;"
                                                             "Data Source=127.0.0.1,1"));
    w.setList({{QStringLiteral("kept"), true}});

    // Both failures come after the open, and in both rows the save has already run once, so the
    // order is open, save, list fill.
    QVERIFY(failure([&] { w.connector.connectOrDisconnect(); }) != noError);
    QVERIFY(w.connection.isOpen());
    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));
    QCOMPARE(w.settings.saves, 1);
    // A refused save leaves the list untouched; in the list-failure row the list ends up empty.
    QCOMPARE(w.items(), settingsRefused ? QStringList{QStringLiteral("kept")} : QStringList{});

    // The connection stays open under the caption "Bağlan": every further
    // click fails setting the connection string, and changes nothing.
    const QStringList status = w.status.writes;
    const QString held = w.connection.connectionString();
    w.password.value = QStringLiteral("other");
    // The changed password must not reach the held connection string.
    const QString error = failure([&] { w.connector.connectOrDisconnect(); });
    QVERIFY(error != noError);
    QVERIFY(w.connection.isOpen());
    QCOMPARE(w.connection.connectionString(), held);
    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));
    QCOMPARE(w.settings.saves, 1);
    QCOMPARE(w.status.writes, status);

    // The other commands keep working on the open connection.
    w.browser.listTables();
    QVERIFY(w.query3.isOpen());
}

void RoadServer::listFill_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("showMaster");
    QTest::addColumn<QStringList>("expected");

    const QStringList all = company2024 + otherDatabases;
    // Each row gives the pattern, the master box and the sorted names the fill must leave.
    QTest::newRow("default pattern") << "VEZ_%_2024%" << false << company2024;
    QTest::newRow("underscores are wildcards") << "VEZ_00__2024" << false << company2024;
    QTest::newRow("everything, master databases hidden") << "%" << false << sorted(all);
    QTest::newRow("everything, master databases shown") << "%" << true << sorted(all + packageMasters);
    QTest::newRow("only the exact master names are left out")
        << "VEZ_MASTER%" << false << QStringList{masterLookalike};
    QTest::newRow("master box on") << "VEZ_MASTER%" << true << sorted(packageMasters + QStringList{masterLookalike});
    // Even with the box on and "m%" matching, the server's system databases never appear.
    QTest::newRow("system databases never") << "m%" << true << QStringList{};
    QTest::newRow("empty pattern") << "" << false << QStringList{};
    QTest::newRow("a quote matches a quote") << "O'%" << false << QStringList{quotedName};
    // The quote stays inside the pattern literal, so nothing matches and nothing else runs.
    QTest::newRow("a quote cannot end the literal") << "x' OR 1=1 --" << true << QStringList{};
}

void RoadServer::listFill()
{
    QFETCH(QString, pattern);
    QFETCH(bool, showMaster);
    QFETCH(QStringList, expected);

    Window w(m_server->port());
    w.open();
    w.pattern.value = pattern;
    w.showMaster.checked = showMaster;
    // An unchecked stale item that the fill must replace.
    w.setList({{QStringLiteral("stale"), false}});

    w.databases.fill();
    QCOMPARE(sorted(w.items()), expected);
    for (const auto &item : w.list.items)
        QVERIFY(item.second);
    QCOMPARE(w.status.writes, QStringList{QString::number(expected.size())});
    // The fill on its own turns the busy cursor on once and off at its end.
    QCOMPARE(w.busy.ons, 1);
    QVERIFY(!w.busy.busy);
}

void RoadServer::plusRechecksEveryItem()
{
    Window w(m_server->port());
    w.open();
    w.databases.fill();
    const QStringList first = w.items();
    // Items 0 and 3 unchecked; the second fill must check them again and keep the same names.
    w.list.setChecked(0, false);
    w.list.setChecked(3, false);

    w.databases.fill();
    QCOMPARE(w.items(), first);
    for (const auto &item : w.list.items)
        QVERIFY(item.second);
}

void RoadServer::listClick_data()
{
    QTest::addColumn<QList<bool>>("checks");
    QTest::addColumn<QStringList>("switches"); // status line writes, in order
    QTest::addColumn<QString>("current");

    // The list: VEZ_001_2024, VEZ ARSIV 2022, VEZ_003_2024, VEZ_005_2024;
    // VEZ_002_2024 is current before the click.
    QTest::newRow("all") << QList<bool>{true, true, true, true}
                         << QStringList{"VEZ_001_2024", "VEZ ARSIV 2022", "VEZ_003_2024", "VEZ_005_2024"}
                         << "VEZ_005_2024";
    // With nothing checked there is no switch, and VEZ_002_2024 stays current.
    QTest::newRow("none") << QList<bool>{false, false, false, false} << QStringList{} << "VEZ_002_2024";
    QTest::newRow("one in the middle") << QList<bool>{false, false, true, false} << QStringList{"VEZ_003_2024"}
                                                   << "VEZ_003_2024";
    QTest::newRow("name with blanks") << QList<bool>{true, true, false, false}
                                      << QStringList{"VEZ_001_2024", "VEZ ARSIV 2022"} << "VEZ ARSIV 2022";
}

void RoadServer::listClick()
{
    QFETCH(QList<bool>, checks);
    QFETCH(QStringList, switches);
    QFETCH(QString, current);

    Window w(m_server->port());
    w.open();
    w.use(QStringLiteral("VEZ_002_2024"));
    // useChecked walks the list top to bottom, switching to each checked database and writing its
    // name to the status line; the last one switched to stays current.
    const QStringList names = {"VEZ_001_2024", "VEZ ARSIV 2022", "VEZ_003_2024", "VEZ_005_2024"};
    for (int i = 0; i < names.size(); ++i)
        w.list.items.append({names[i], checks[i]});
    const auto before = w.list.items;

    w.browser.useChecked();
    QCOMPARE(w.status.writes, switches);
    QCOMPARE(w.connection.defaultDatabase(), current);
    const QStringList tables = w.tables();
    // The table list is read from the database that ended up current.
    QCOMPARE(markers(tables), QStringList{markerTable(current)});
    for (const QString &table : companyTables)
        QVERIFY(tables.contains(table));
    // Item checks stay as they were, and no busy cursor is used.
    QCOMPARE(w.list.items, before);
    QCOMPARE(w.busy.ons, 0);
}

void RoadServer::failingUseKeepsGrid()
{
    Window w(m_server->port());
    w.open();
    w.use(QStringLiteral("VEZ_004_2024"));
    w.browser.listTables();
    QCOMPARE(markers(w.tables()), QStringList{markerTable(QStringLiteral("VEZ_004_2024"))});

    // VEZ_LOST does not exist, so the switch to it fails.
    w.setList({{QStringLiteral("VEZ_001_2024"), true},
               {QStringLiteral("VEZ_LOST"), true},
               {QStringLiteral("VEZ_003_2024"), true}});
    const QString error = failure([&] { w.browser.useChecked(); });
    QVERIFY2(error.contains(QLatin1String("VEZ_LOST")), qPrintable(error));
    // The walk stops at VEZ_LOST: VEZ_001_2024 was switched to, VEZ_003_2024 never, and the grid
    // still shows VEZ_004_2024's tables.
    QCOMPARE(w.status.writes, QStringList{QStringLiteral("VEZ_001_2024")});
    QCOMPARE(w.connection.defaultDatabase(), QStringLiteral("VEZ_001_2024"));
    QCOMPARE(markers(w.tables()), QStringList{markerTable(QStringLiteral("VEZ_004_2024"))});
}

void RoadServer::filterTyping_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // An empty filter lists every table, including the database's marker.
    QTest::newRow("empty: every table") << "" << sorted(companyTables + QStringList{"MARK_VEZ_001_2024"});
    QTest::newRow("one letter") << "D" << QStringList{"DEMHAR", "DEMKART"};
    // The filter matches from the start of the name, so HAR does not find DEMHAR.
    QTest::newRow("a prefix, not a part") << "HAR" << QStringList{};
    QTest::newRow("underscore wildcard") << "_UH" << QStringList{"MUHHAR"};
    QTest::newRow("percent wildcard") << "%KART" << QStringList{"DEMKART"};
    // A quote in the filter finds nothing and raises no error.
    QTest::newRow("quote") << "D'" << QStringList{};
}

void RoadServer::filterTyping()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);

    Window w(m_server->port());
    w.open();
    w.use(QStringLiteral("VEZ_001_2024"));
    w.filter.value = filter;
    w.browser.listTables();
    QCOMPARE(sorted(w.tables()), expected);
    // Listing tables leaves the current database alone.
    QCOMPARE(w.connection.defaultDatabase(), QStringLiteral("VEZ_001_2024"));
}

void RoadServer::doubleClickAppendsQuery()
{
    Window w(m_server->port());
    w.open();
    w.use(QStringLiteral("VEZ_001_2024"));
    // Existing lines, including an empty last one, stay in place; queries are appended after them.
    w.editor.lines = QStringList{QStringLiteral("select 1"), QString()};

    w.filter.value = QStringLiteral("DEMK");
    w.browser.listTables();
    w.grid.row = 0;
    // Row 0 of the list filtered to DEMK is DEMKART.
    w.browser.addTableQuery();

    w.filter.value = QStringLiteral("");
    w.browser.listTables();
    w.grid.row = 2;
    // The expected name is read from the grid's own order at row 2.
    const QString third = w.tables().at(2);
    w.browser.addTableQuery();

    // A grid without rows: the name is empty.
    w.filter.value = QStringLiteral("ZZZ");
    w.browser.listTables();
    // -1 on an empty result yields an empty name, giving "SELECT * FROM" followed by two blanks.
    w.grid.row = -1;
    w.browser.addTableQuery();

    // Each appended line ends in a blank after the name.
    QCOMPARE(w.editor.lines,
             QStringList({QStringLiteral("select 1"), QString(), QStringLiteral("SELECT * FROM [dbo].[DEMKART] "),
                          QStringLiteral("SELECT * FROM [dbo].[%1] ").arg(third), QStringLiteral("SELECT * FROM  ")}));
}

void RoadServer::doubleClickQuotesTheName()
{
    // Names with a blank, Turkish letters or a bracket: the query names the
    // table and runs as it stands, and a crafted name stays a name.
    Window w(m_server->port());
    w.open();
    w.use(QStringLiteral("O'NEIL"));
    const QStringList names{QStringLiteral("Sipariş Detay"), QStringLiteral("Kötü]; DROP TABLE [Sipariş Detay]; --")};
    for (const QString &name : names) {
        // quotedIdentifier brackets the name and doubles any closing bracket, as the expected
        // lines below show.
        w.query1.setSql(QStringLiteral("CREATE TABLE %1 (a int)").arg(tsql::quotedIdentifier(name)));
        w.query1.execSql();
    }
    w.browser.listTables();
    QCOMPARE(sorted(w.tables()), sorted(names));
    w.editor.lines.clear();
    for (const QString &name : names) {
        w.grid.row = int(w.tables().indexOf(name));
        w.browser.addTableQuery();
    }
    QCOMPARE(w.editor.lines,
             QStringList({QStringLiteral("SELECT * FROM [dbo].[Sipariş Detay] "),
                          QStringLiteral("SELECT * FROM [dbo].[Kötü]]; DROP TABLE [Sipariş Detay]]; --] ")}));
    // Each query runs only if the name is quoted correctly; the unchanged table list afterwards
    // shows the DROP inside the name never ran.
    for (const QString &query : w.editor.lines) {
        w.query1.setSql(query);
        SUCCEEDS(w.query1.open());
    }
    w.browser.listTables();
    QCOMPARE(sorted(w.tables()), sorted(names));
}

void RoadServer::doubleClickBeforeAnyTableList()
{
    Window w(m_server->port());
    w.editor.lines = QStringList{QStringLiteral("kept")};
    // query3 has never run, so reading its name field fails and the editor keeps its line.
    QCOMPARE(failure([&] { w.browser.addTableQuery(); }), QStringLiteral("ADOQuery3: Field 'name' not found."));
    QCOMPARE(w.editor.lines, QStringList{QStringLiteral("kept")});
}

void RoadServer::closedConnectionReopens()
{
    Window w(m_server->port());
    // Connect, then disconnect, leaving the connection closed under the connect caption.
    w.connector.connectOrDisconnect();
    w.connector.connectOrDisconnect();
    QVERIFY(!w.connection.isOpen());
    // Cleared so the next comparison sees only the writes made by the reopen.
    w.status.writes.clear();

    // A click in the list opens the connection again with the last string.
    w.list.items = {{QStringLiteral("VEZ_003_2024"), true}};
    // Reopens with the last connection string; the status shows the login's database, then the
    // switch.
    w.browser.useChecked();
    QVERIFY(w.connection.isOpen());
    QCOMPARE(w.status.writes, QStringList({QStringLiteral("master"), QStringLiteral("VEZ_003_2024")}));
    // The caption stays as the disconnect left it, although the connection is open again.
    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));

    // The caption says connect, the connection is open: the click fails at
    // setting the string.
    QVERIFY(failure([&] { w.connector.connectOrDisconnect(); }) != noError);
    QCOMPARE(w.button.value, QStringLiteral("Bağlan"));
    QVERIFY(w.connection.isOpen());
    // Still the one save from the first connect; the failed click saved nothing.
    QCOMPARE(w.settings.saves, 1);

    // "+" on a closed connection opens it as well.
    w.connection.close();
    w.databases.fill();
    QVERIFY(w.connection.isOpen());
    // Five items, from the default pattern.
    QCOMPARE(w.list.count(), 5);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(RoadServer)
#include "tst_commands.moc"

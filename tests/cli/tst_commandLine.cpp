// yorsabat-run as a process against the stand-in server: its exit statuses,
// Ctrl+C, a kill and the rerun that does exactly the rest, the password kept
// out of sight, the log read back, and two servers in one run.
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "run/RunLog.h"
#include "tests/reports/WorkbookReader.h"
#include "tests/support/StandinServer.h"

#include <QtTest>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace yorsabat;

// Each test slot runs the built yorsabat-run executable as a child process against a
// StandinServer, then checks its exit status, its stdout and stderr, the files it leaves in the
// test's folder and the rows left in table T. One server is shared by the whole test case, and
// each test gets a fresh folder; a few tests start a server of their own for other logins or a
// second instance.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, so the server and the ST databases it creates are shared by every test. Rows
    // inserted into them by one test are still there for the next, which is why exitStatuses
    // compares counts rather than expecting fixed numbers.
    void initTestCase();
    // Runs before every test and every data row, so relative files such as select.sql or
    // defter.csv always start out absent.
    void init();

    void exitStatuses_data();
    void exitStatuses();
    void interruptCancelsAtTheServerAndRollsBack();
    void aKilledRunIsFinishedExactlyByItsRerun();
    void thePasswordAppearsNowhere(); // and the combined rows read back
    void theLogReadsBack_data();
    void theLogReadsBack();
    void twoServersInOneRun();
    void theSettingsFileGivesTheLogin();
    void rowsThatDoNotFitTheCombinedResultFailTheRun();
    void theQuestionOnATerminal_data();
    void theQuestionOnATerminal();
    void thePasswordPromptDoesNotEcho();

private:
    // A status of -1 means the process crashed or was killed after the one-minute limit in finish.
    struct Outcome
    {
        int status = -1;
        QString out, err;
    };
    // Starts yorsabat-run in the test's folder with the password in its environment.
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QString &password = QStringLiteral("vqx"));
    // Blocks until the program ends or the minute runs out. The QProcess is gone once this
    // returns.
    Outcome run(const QStringList &arguments, const QString &password = QStringLiteral("vqx"));
    // Closes stdin first, so a program that reads input sees end of file instead of waiting
    // forever.
    static Outcome finish(QProcess &process);
    QStringList serverArguments(const testing::StandinServer &server) const;
    // Writes into the same folder the program runs in, so arguments can name the file by its bare
    // name.
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    // Each name a database with a table T (names in withoutTable get none).
    static void createDatabases(const testing::StandinServer &server, const QStringList &names,
                                const QStringList &withoutTable = {});
    // Rows of T in a database, as another session sees them; -1 when T is missing.
    static int rowsOfT(const testing::StandinServer &server, const QString &database);
    // Example: numbered("ST", 3) gives ST_001_2024, ST_002_2024, ST_003_2024. The index is
    // zero-padded to three digits.
    static QStringList numbered(const QString &prefix, int count);
    // yorsabat-run on a terminal of its own (util-linux's script), what is
    // written to it typed in; stdout and stderr come back mixed, as a terminal shows them.
    std::unique_ptr<QProcess> startOnTerminal(const QStringList &arguments, const QString &password);

    // Created once in initTestCase and kept for the whole test case.
    std::unique_ptr<testing::StandinServer> m_server;
    // Replaced in init. When the previous QTemporaryDir is destroyed, its folder is removed with
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QStringList CommandLineTest::numbered(const QString &prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("%1_%2_2024").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

void CommandLineTest::createDatabases(const testing::StandinServer &server, const QStringList &names,
                                      const QStringList &withoutTable)
{
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    data::Query query(connection, QStringLiteral("setup"));
    for (const QString &name : names) {
        // The same Query is reused, with only its SQL changed, for each statement.
        query.setSql(QStringLiteral("CREATE DATABASE [%1]").arg(name));
        query.execSql();
        if (withoutTable.contains(name))
            continue;
        // USE and CREATE TABLE are sent as one batch, so the table is made inside the database
        // just created.
        query.setSql(QStringLiteral("USE [%1]\nCREATE TABLE T (n int)").arg(name));
        query.execSql();
    }
}

int CommandLineTest::rowsOfT(const testing::StandinServer &server, const QString &database)
{
    // A new connection on each call, so the count reflects only what other sessions have
    // committed.
    data::Connection other;
    other.setConnectionString(server.oleDbConnectionString());
    data::Query query(other, QStringLiteral("probe"));
    query.setSql(QStringLiteral("USE [%1]\nSELECT COUNT(*) FROM T").arg(database));
    // Any Error from opening counts as -1: a missing table and a missing database both give it.
    try {
        query.open();
    } catch (const Error &) {
        return -1;
    }
    // COUNT(*) returns a single cell, at row 0 and column 0.
    return int(query.result()->asInteger(0, 0));
}

void CommandLineTest::initTestCase()
{
    m_server = std::make_unique<testing::StandinServer>();
    // A failed QVERIFY2 in initTestCase aborts the whole test case. The four databases made next
    // are ST_001_2024 to ST_003_2024, which the pattern ST_%_2024 matches, and ST_001_2023, which
    // that pattern misses but a name file can still name.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    // ST_002 lacks T: an INSERT fails there.
    createDatabases(*m_server, numbered(QStringLiteral("ST"), 3) << QStringLiteral("ST_001_2023"),
                    {QStringLiteral("ST_002_2024")});
}

void CommandLineTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QStringList CommandLineTest::serverArguments(const testing::StandinServer &server) const
{
    // The password for sa does not appear here; it travels in YORSABAT_PASSWORD, set by start.
    return {QStringLiteral("--server"), QStringLiteral("127.0.0.1,%1").arg(server.port()), QStringLiteral("--user"),
            QStringLiteral("sa")};
}

QString CommandLineTest::writeFile(const QString &name, const QByteArray &bytes) const
{
    // If the open fails, nothing is written, but the path is returned all the same.
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

std::unique_ptr<QProcess> CommandLineTest::start(const QStringList &arguments, const QString &password)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Any YORSABAT_PASSWORD inherited from the test's own environment is removed first. A null
    // password then leaves the variable absent, while an empty but non-null one would still set
    // it.
    environment.remove(QStringLiteral("YORSABAT_PASSWORD"));
    if (!password.isNull())
        environment.insert(QStringLiteral("YORSABAT_PASSWORD"), password);
    process->setProcessEnvironment(environment);
    // Relative paths in the arguments (script, log, ledger, name files) resolve in this test's
    // temporary folder.
    process->setWorkingDirectory(m_dir->path());
    process->start(QStringLiteral(YORSABAT_RUN_PATH), arguments);
    process->waitForStarted(10000);
    return process;
}

CommandLineTest::Outcome CommandLineTest::finish(QProcess &process)
{
    process.closeWriteChannel();
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        outcome.err = QStringLiteral("did not end within a minute");
        return outcome;
    }
    // A crash maps to -1. A status of 130 therefore requires the program to catch SIGINT and exit
    // normally with that code.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // QProcess keeps all output buffered until it is read, so reading it only after the end loses
    // nothing.
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

CommandLineTest::Outcome CommandLineTest::run(const QStringList &arguments, const QString &password)
{
    // The temporary unique_ptr lives until the end of the full expression, so the process outlives
    // finish.
    return finish(*start(arguments, password));
}

std::unique_ptr<QProcess> CommandLineTest::startOnTerminal(const QStringList &arguments, const QString &password)
{
    QStringList quoted{QStringLiteral(YORSABAT_RUN_PATH)};
    // Each argument is put in single quotes, and each embedded quote becomes '\'' so the shell
    // started by script gets back the exact text. Example: it's becomes 'it'\''s'. A % such as in
    // ST_% also passes through unchanged.
    for (const QString &argument : arguments)
        quoted << QLatin1Char('\'') + QString(argument).replace(QLatin1Char('\''), QLatin1String("'\\''"))
                      + QLatin1Char('\'');
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("YORSABAT_PASSWORD"));
    if (!password.isNull())
        environment.insert(QStringLiteral("YORSABAT_PASSWORD"), password);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_dir->path());
    // A terminal interleaves both streams anyway, so the test reads them as one.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // script's -q suppresses its own messages, -e returns the child's exit code (used by exitCode
    // later), -f flushes each write at once, and -c gives the command line. The typescript goes to
    // /dev/null, so no extra file lands in the test folder.
    process->start(QStringLiteral("script"),
                   {QStringLiteral("-qefc"), quoted.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    process->waitForStarted(10000);
    return process;
}

// Reads what the terminal shows until it holds `text`; all of it so far.
static QByteArray readUntil(QProcess &process, const QByteArray &text, QByteArray &shown)
{
    // Polls every 200 ms for up to 20 seconds. It returns whatever was shown even if the text
    // never appeared, so callers must check for the text themselves.
    QDeadlineTimer deadline(20000);
    while (!shown.contains(text) && !deadline.hasExpired()) {
        process.waitForReadyRead(200);
        // shown accumulates across calls, so a later read keeps earlier output.
        shown += process.readAll();
    }
    return shown;
}

void CommandLineTest::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Status 0 means every database finished, 1 means a database failed, and 2 means the run was
    // refused or never got going.
    QTest::addColumn<QString>("password"); // null: none in the environment
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutHolds");
    QTest::addColumn<QString>("stderrHolds");
    // ST_%_2024 matches the three 2024 databases but not ST_001_2023.
    const QStringList base = serverArguments(*m_server) + QStringList{"--databases", "ST_%_2024"};
    const QString vqx = QStringLiteral("vqx");
    // The files are written when the row runs, into its own folder.
    QTest::newRow("every database done") << base + QStringList{"--file", "select.sql", "--yes"} << vqx << 0
                                         << "ST_001_2024\nST_002_2024\nST_003_2024\n"
                                         << "Bitti: 3 tamam";
    // insert.sql fails on ST_002_2024, which lacks T. With --continue-on-error the run reports
    // that failure on stderr and ends with status 1.
    QTest::newRow("one fails, the run goes on")
        << base + QStringList{"--file", "insert.sql", "--yes", "--continue-on-error"} << vqx << 1 << ""
        << "ST_002_2024: hata:";
    // Without --continue-on-error the run stops at the failure, and stderr must report one
    // database as "başlamadı"; the status is still 1.
    QTest::newRow("one fails, the run stops") << base + QStringList{"--file", "insert.sql", "--yes"} << vqx << 1 << ""
                                              << "1 başlamadı";
    // "--paralel" is not an option the program knows, so it exits with 2.
    QTest::newRow("a bad argument") << base + QStringList{"--file", "select.sql", "--paralel", "2"} << vqx << 2 << ""
                                    << "bilinmeyen seçenek";
    // A wrong password makes stderr name the server address.
    QTest::newRow("login refused") << base + QStringList{"--file", "select.sql", "--yes"} << "yanlis" << 2 << ""
                                   << "127.0.0.1,";
    QTest::newRow("no database matches") << serverArguments(*m_server)
                                                + QStringList{"--databases", "YOK_%", "--file", "select.sql", "--yes"}
                                         << vqx << 2 << ""
                                         << "Eşleşen veritabanı yok";
    // names.txt holds st_001_2024, which exists under another case, and ST_009_2024, which does
    // not. Only the missing name is reported.
    QTest::newRow("a name file with an unknown name")
        << serverArguments(*m_server) + QStringList{"--databases", "@names.txt", "--file", "select.sql", "--yes"} << vqx
        << 2 << ""
        << "olmayan veritabanları: ST_009_2024";
    // Without --yes the program must ask, and stdin here is a pipe, not a terminal.
    QTest::newRow("no terminal to ask on") << base + QStringList{"--file", "select.sql"} << vqx << 2 << ""
                                           << "--yes";
    // A null password leaves YORSABAT_PASSWORD unset, and there is no terminal to prompt on.
    QTest::newRow("no password and no terminal")
        << base + QStringList{"--file", "select.sql", "--yes"} << QString() << 2 << ""
        << "YORSABAT_PASSWORD";
    QTest::newRow("a script file that is not there")
        << base + QStringList{"--file", "yok.sql", "--yes"} << vqx << 2 << ""
        << "yok.sql";
    // The missing log folder must stop the run before any batch runs. The rowsOfT comparison in
    // exitStatuses checks this, since insert.sql would otherwise add a row to ST_003_2024.
    QTest::newRow("a log in a folder that is not there")
        << base + QStringList{"--file", "insert.sql", "--log", "yok/gunluk.csv", "--yes"} << vqx << 2 << ""
        << "Klasör yok";
    // Nothing listens on port 1, so getting status 2 with "GO" on stderr shows the script is
    // parsed before any connection is tried.
    QTest::newRow("a malformed GO line, before any server is asked")
        << QStringList{"--server", "127.0.0.1,1", "--user",     "sa",   "--databases",
                       "ST_%",     "--file",      "bad-go.sql", "--yes"}
        << vqx << 2 << ""
        << "GO";
    // Output follows the file's order, in the server's spelling, with the duplicate ST_003_2024
    // listed once.
    QTest::newRow("dry run lists, touches nothing")
        << serverArguments(*m_server) + QStringList{"--databases", "@names-ok.txt", "--file", "insert.sql", "--dry-run"}
        << vqx << 0 << "ST_003_2024\nST_001_2023\n"
        << "";
}

void CommandLineTest::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, stdoutHolds);
    QFETCH(QString, stderrHolds);
    // Written again for every row, since init gives each row an empty folder.
    writeFile(QStringLiteral("select.sql"), "SELECT 1");
    writeFile(QStringLiteral("insert.sql"), "INSERT INTO T VALUES (1)");
    // "GO -1" is the malformed separator that the bad-go.sql row relies on.
    writeFile(QStringLiteral("bad-go.sql"), "INSERT INTO T VALUES (1)\nGO -1\n");
    writeFile(QStringLiteral("names.txt"), "st_001_2024\nST_009_2024\n");
    // Names in the server's spelling whatever the file's, blanks and repeats dropped.
    writeFile(QStringLiteral("names-ok.txt"), " st_003_2024 \r\n\r\nST_001_2023\r\nST_003_2024\r\n");
    // Earlier rows and tests may have inserted into ST_003_2024, so only the change in its count
    // is checked.
    const int before = rowsOfT(*m_server, QStringLiteral("ST_003_2024"));

    const Outcome outcome = run(arguments, password);
    QVERIFY2(outcome.status == status,
             qPrintable(QStringLiteral("status %1\n%2").arg(outcome.status).arg(outcome.err)));
    QVERIFY2(outcome.out.contains(stdoutHolds), qPrintable(outcome.out));
    QVERIFY2(outcome.err.contains(stderrHolds), qPrintable(outcome.err));
    // Runs that end with 0 or 1 using insert.sql may add a row, so only refused runs and dry runs
    // are required to leave the count unchanged.
    if (status == 2 || arguments.contains(QLatin1String("--dry-run")))
        QCOMPARE(rowsOfT(*m_server, QStringLiteral("ST_003_2024")), before);
}

void CommandLineTest::interruptCancelsAtTheServerAndRollsBack()
{
#ifdef Q_OS_WIN
    QSKIP("SIGINT is POSIX");
#else
    const QStringList names = numbered(QStringLiteral("SI"), 4);
    createDatabases(*m_server, names);
    // The insert is followed by a three-second wait, so each database's batch is still busy when
    // the signal arrives.
    writeFile(QStringLiteral("slow.sql"), "INSERT INTO T VALUES (1)\nWAITFOR DELAY '00:00:03'");
    // With --transaction, the interrupted database's insert must be undone.
    auto process = start(serverArguments(*m_server)
                         + QStringList{"--databases", "SI_%", "--file", "slow.sql", "--transaction", "--resume",
                                       "defter.csv", "--log", "gunluk.csv", "--yes"});
    // The first database takes three seconds; the second is then waiting at the server.
    QByteArray err;
    QDeadlineTimer deadline(20000);
    // Only stderr is read here. Whatever finish reads later is appended after this text, further
    // down.
    while (!err.contains("SI_001_2024: tamam") && !deadline.hasExpired()) {
        process->waitForReadyRead(200);
        err += process->readAllStandardError();
    }
    QVERIFY2(err.contains("SI_001_2024: tamam"), err.constData());
    // Gives the second database's batch time to reach the server before the signal is sent.
    QTest::qWait(300);
    // Timing starts just before SIGINT. The 2500 ms limit is shorter than the three-second
    // WAITFOR, so a run that let the statement finish would fail the check.
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process->processId()), SIGINT);
    Outcome outcome = finish(*process);
    outcome.err.prepend(QString::fromUtf8(err));
    // 130 is 128 plus SIGINT's number 2, the usual status for an interrupted process.
    QCOMPARE(outcome.status, 130);
    QVERIFY2(clock.elapsed() < 2500, "the statement waited for its end instead of being cancelled");
    QVERIFY2(outcome.err.contains(QStringLiteral("İptal ediliyor")), qPrintable(outcome.err));
    // SI_001_2024 committed its insert. SI_002_2024 was rolled back, and the last two never began.
    QCOMPARE(rowsOfT(*m_server, names[0]), 1);
    for (const QString &name : names.mid(1))
        QCOMPARE(rowsOfT(*m_server, name), 0); // the cancelled one rolled back, the rest untouched
    QFile ledger(m_dir->filePath(QStringLiteral("defter.csv")));
    QVERIFY(ledger.open(QIODevice::ReadOnly));
    // Only SI_001_2024 finished, so the ledger has exactly one line.
    QCOMPARE(ledger.readAll().count('\n'), 1);
    // The log is written also when the run was cancelled, the cancelled batch in it.
    QFile log(m_dir->filePath(QStringLiteral("gunluk.csv")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    // Log rows are separated by ';', with the database first and the batch text next.
    QVERIFY2(logText.contains(QStringLiteral("SI_001_2024;INSERT INTO T VALUES (1);")), qPrintable(logText));
    QVERIFY2(logText.contains(QStringLiteral("SI_002_2024;")) && logText.contains(QStringLiteral("İptal")),
             qPrintable(logText));
#endif
}

void CommandLineTest::aKilledRunIsFinishedExactlyByItsRerun()
{
#ifdef Q_OS_WIN
    QSKIP("SIGKILL is POSIX");
#else
    const QStringList names = numbered(QStringLiteral("KL"), 8);
    createDatabases(*m_server, names);
    // A short 300 ms delay per database lets the test kill the run partway through its eight
    // databases.
    writeFile(QStringLiteral("mark.sql"), "INSERT INTO T VALUES (1)\nWAITFOR DELAY '00:00:00.300'");
    const QStringList arguments =
        serverArguments(*m_server)
        + QStringList{"--databases", "KL_%", "--file", "mark.sql", "--transaction", "--resume", "defter.csv", "--yes"};
    const QString ledgerPath = m_dir->filePath(QStringLiteral("defter.csv"));
    // Counts newline bytes as ledger lines; a missing file counts as 0.
    const auto ledgerLines = [&] {
        QFile file(ledgerPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    auto process = start(arguments);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up or finish a line.
    QTRY_VERIFY_WITH_TIMEOUT(ledgerLines() >= 3, 20000);
    ::kill(pid_t(process->processId()), SIGKILL);
    process->waitForFinished();

    QFile file(ledgerPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList recorded;
    // The second ';' field of each ledger line is the database name.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            recorded << QString::fromUtf8(line.split(';').value(1));
    // At least three were seen before the kill. Fewer than eight means the kill landed while work
    // was left, which the rerun then has to do.
    QVERIFY(recorded.size() >= 3 && recorded.size() < names.size());
    // What the ledger names was done once; the turn the kill cut short is
    // rolled back by the server once it sees the connection gone.
    for (const QString &name : names)
        QTRY_COMPARE_WITH_TIMEOUT(rowsOfT(*m_server, name), recorded.contains(name) ? 1 : 0, 5000);

    // Same arguments and the same ledger file, so the rerun must skip exactly what the ledger
    // holds.
    const Outcome rerun = run(arguments);
    QVERIFY2(rerun.status == 0, qPrintable(rerun.err));
    QVERIFY2(rerun.err.contains(QStringLiteral("atlanan: %1").arg(recorded.size())), qPrintable(rerun.err));
    for (const QString &name : names) {
        QCOMPARE(rowsOfT(*m_server, name), 1);
        // Only the databases the ledger did not hold are run, and so reported, by the rerun.
        QCOMPARE(rerun.err.contains(name + QStringLiteral(": tamam")), !recorded.contains(name));
    }
    // Each of the eight databases appears in the ledger exactly once after the rerun.
    QCOMPARE(ledgerLines(), names.size());
#endif
}

void CommandLineTest::thePasswordAppearsNowhere()
{
    const QString secret = QStringLiteral("Gizli-Parola-93");
    testing::StandinServer::Options options;
    options.extraArguments = {QStringLiteral("--login"), QStringLiteral("sa:vqx"), QStringLiteral("--login"),
                              QStringLiteral("denetci:") + secret};
    testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    createDatabases(server, numbered(QStringLiteral("PW"), 2));
    // The half-second delay keeps the process alive long enough for its command line to be read
    // from /proc.
    writeFile(QStringLiteral("rows.sql"), "WAITFOR DELAY '00:00:00.500'\nSELECT DB_NAME() AS ad");
    const QStringList arguments{"--server",    QStringLiteral("127.0.0.1,%1").arg(server.port()),
                                "--user",      "denetci",
                                "--databases", "PW_%",
                                "--file",      "rows.sql",
                                "--log",       "run.csv",
                                "--result",    "rows.xlsx",
                                "--resume",    "defter.csv",
                                "--yes"};
    // The secret reaches the program only through its environment.
    auto process = start(arguments, secret);
    QByteArray commandLine;
#ifdef Q_OS_LINUX
    QTest::qWait(300);
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. Finding PW_% shows the read
    // really got this process's arguments.
    QFile proc(QStringLiteral("/proc/%1/cmdline").arg(process->processId()));
    QVERIFY(proc.open(QIODevice::ReadOnly));
    commandLine = proc.readAll();
    QVERIFY(commandLine.contains("PW_%"));
#endif
    const Outcome outcome = finish(*process);
    QVERIFY2(outcome.status == 0, qPrintable(outcome.err));
    // A refused login's message names the server, not what was typed.
    const Outcome refused = run(arguments, secret + QStringLiteral("x"));
    QCOMPARE(refused.status, 2);

    const QByteArray bytes = secret.toUtf8();
    // The secret's UTF-16 bytes, in host byte order, so a file written as UTF-16 would not hide it
    // from the byte search.
    const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
    QVERIFY(!commandLine.contains(bytes));
    QVERIFY(!(outcome.out + outcome.err + refused.out + refused.err).contains(secret));
    int files = 0;
    // The count is incremented in the loop header, once per file found, subfolders included.
    for (QDirIterator it(m_dir->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++files) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY2(!contents.contains(bytes) && !contents.contains(utf16), qPrintable(file.fileName()));
    }
    // Exactly four files means the program wrote no other file where the secret could have hidden
    // unchecked.
    QCOMPARE(files, 4); // the script, the log, the rows, the ledger

    // The rows of every database side by side, each beside its database.
    const WorkbookContents rows = readWorkbook(m_dir->filePath(QStringLiteral("rows.xlsx")));
    QVERIFY2(rows.error.isEmpty(), qPrintable(rows.error));
    // One title row and one row per database.
    QCOMPARE(rows.rows.size(), 3);
    QCOMPARE(rows.text(0, 0), QStringLiteral("VERITABANI"));
    QCOMPARE(rows.text(0, 1), QStringLiteral("ad"));
    QSet<QString> pairs;
    // A set is used because the two databases' rows may come in either order. Each row pairs the
    // database column with the DB_NAME() it returned, so each pair must match.
    for (int r = 1; r < 3; ++r)
        pairs << rows.text(r, 0) + QLatin1Char('=') + rows.text(r, 1);
    QCOMPARE(pairs, (QSet<QString>{"PW_001_2024=PW_001_2024", "PW_002_2024=PW_002_2024"}));
}

void CommandLineTest::theLogReadsBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("csv") << QStringLiteral("gunluk.csv");
    QTest::newRow("xlsx") << QStringLiteral("gunluk.xlsx");
}

void CommandLineTest::theLogReadsBack()
{
    QFETCH(QString, fileName);
    // GO splits this script into two batches, and each batch gets a log row of its own.
    writeFile(QStringLiteral("insert.sql"), "INSERT INTO T VALUES (1)\nGO\nSELECT 2");
    const Outcome outcome = run(serverArguments(*m_server)
                                + QStringList{"--databases", "ST_%_2024", "--file", "insert.sql", "--continue-on-error",
                                              "--log", fileName, "--yes"});
    // ST_002_2024 has no T, so the run ends with 1 even with --continue-on-error.
    QCOMPARE(outcome.status, 1);

    QList<QStringList> rows;
    const QString path = m_dir->filePath(fileName);
    if (fileName.endsWith(QLatin1String(".csv"))) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // The CSV must start with the UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // mid(3) skips the mark, and chopped(1) drops the \r of each CRLF line end before the ';'
        // split.
        for (const QByteArray &line : bytes.mid(3).split('\n'))
            if (!line.isEmpty())
                rows << QString::fromUtf8(line.chopped(1)).split(QLatin1Char(';'));
    } else {
        const WorkbookContents workbook = readWorkbook(path);
        QVERIFY2(workbook.error.isEmpty(), qPrintable(workbook.error));
        for (int r = 0; r < workbook.rows.size(); ++r) {
            QStringList cells;
            // Seven cells per row. Only columns 1, 2 and 6 (database, batch, result) are compared
            // below, after the title row.
            for (int c = 0; c < 7; ++c)
                cells << workbook.text(r, c);
            rows << cells;
        }
    }
    QCOMPARE(rows.value(0), run::runLogTitles());
    // Database, what ran and its result, batch by batch; the failing
    // database's second batch still runs (continue on error goes on within it
    // the way the window does, or stops: whichever, its first batch failed).
    QStringList seen;
    for (const QStringList &row : rows.mid(1))
        seen << row.value(1) + QLatin1Char('|') + row.value(2) + QLatin1Char('|')
                    + row.value(6).section(QLatin1Char(':'), 0, 0);
    // The first data row must be ST_001_2024's first batch.
    QVERIFY2(seen.startsWith(QStringLiteral("ST_001_2024|INSERT INTO T VALUES (1)|Tamam")),
             qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains(QStringLiteral("ST_001_2024|SELECT 2|Tamam")), qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains(QStringLiteral("ST_002_2024|INSERT INTO T VALUES (1)|Hata")), qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains(QStringLiteral("ST_003_2024|SELECT 2|Tamam")), qPrintable(seen.join('\n')));
}

void CommandLineTest::twoServersInOneRun()
{
    testing::StandinServer second;
    QVERIFY2(second.start(), qPrintable(second.errorText()));
    const QStringList names = numbered(QStringLiteral("TS"), 2);
    createDatabases(*m_server, names);
    // The same names exist on both servers, so only the server tells the targets apart in the log,
    // the ledger and stdout.
    createDatabases(second, names);
    writeFile(QStringLiteral("insert.sql"), "INSERT INTO T VALUES (1)");
    const QString first = QStringLiteral("127.0.0.1,%1").arg(m_server->port());
    const QString other = QStringLiteral("127.0.0.1,%1").arg(second.port());
    const Outcome outcome =
        run({"--server", first, "--server", other, "--user", "sa", "--databases", "TS_%", "--file", "insert.sql",
             "--parallel", "2", "--resume", "defter.csv", "--log", "gunluk.csv", "--yes"});
    QVERIFY2(outcome.status == 0, qPrintable(outcome.err));
    // The log's rows say which instance each database was on.
    QFile log(m_dir->filePath(QStringLiteral("gunluk.csv")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    for (const QString &name : names)
        for (const QString &server : {first, other})
            QVERIFY2(logText.contains(QStringLiteral("%1 (%2)").arg(name, server)), qPrintable(logText));
    // stdout lists the first server's databases, then the second's, each group in name order, even
    // with two running in parallel.
    QCOMPARE(
        outcome.out,
        QStringLiteral("TS_001_2024 (%1)\nTS_002_2024 (%1)\nTS_001_2024 (%2)\nTS_002_2024 (%2)\n").arg(first, other));
    for (const QString &name : names) {
        QCOMPARE(rowsOfT(*m_server, name), 1);
        QCOMPARE(rowsOfT(second, name), 1);
    }
    QFile ledger(m_dir->filePath(QStringLiteral("defter.csv")));
    QVERIFY(ledger.open(QIODevice::ReadOnly));
    const QByteArray recorded = ledger.readAll();
    // Each ledger line begins "server;database;", so a target on one server cannot stand in for
    // the same name on the other.
    for (const QString &name : names)
        for (const QString &server : {first, other})
            QVERIFY2(recorded.contains((server + QLatin1Char(';') + name + QLatin1Char(';')).toUtf8()),
                     recorded.constData());
}

void CommandLineTest::theSettingsFileGivesTheLogin()
{
    // As the window writes it after a connect; what the command line gives wins.
    writeFile(QStringLiteral("Yorsabat.INI"), QStringLiteral("[MSSQL]\r\nYetkilendirme=SQL Server Yetkilendirmesi\r\n"
                                                             "Sunucu=127.0.0.1,%1\r\nKullanici=sa\r\nParola=vqx\r\n")
                                                  .arg(m_server->port())
                                                  .toUtf8());
    // With a null password, no YORSABAT_PASSWORD is set, so the login can only come from the INI's
    // Parola.
    const Outcome fromFile = run({"--ini", "Yorsabat.INI", "--databases", "ST_%_2024", "--dry-run"}, QString());
    QVERIFY2(fromFile.status == 0, qPrintable(fromFile.err));
    QCOMPARE(fromFile.out, QStringLiteral("ST_001_2024\nST_002_2024\nST_003_2024\n"));

    // --user replaces the INI's Kullanici, but the password still comes from the file.
    const Outcome overridden =
        run({"--ini", "Yorsabat.INI", "--user", "baska", "--databases", "ST_%_2024", "--dry-run"}, QString());
    QCOMPARE(overridden.status, 2); // "baska" has no login on the stand-in
}

void CommandLineTest::rowsThatDoNotFitTheCombinedResultFailTheRun()
{
    const QStringList names = numbered(QStringLiteral("RR"), 2);
    // names[1] gets no T here; the block below then gives it a T whose only column is named
    // differently.
    createDatabases(*m_server, names, {names[1]});
    {
        data::Connection connection;
        connection.setConnectionString(m_server->oleDbConnectionString());
        data::Query query(connection, QStringLiteral("setup"));
        query.setSql(QStringLiteral("USE [%1]\nCREATE TABLE T (baska int)").arg(names[1]));
        query.execSql();
    }
    writeFile(QStringLiteral("rows.sql"), "SELECT * FROM T");
    const Outcome outcome =
        run(serverArguments(*m_server)
            + QStringList{"--databases", "RR_%", "--file", "rows.sql", "--result", "rows.csv", "--yes"});
    // The first database's rows fit the combined result; the second's have another column.
    QCOMPARE(outcome.status, 1); // not 0: the file lacks a database
    QVERIFY2(outcome.err.contains(QStringLiteral("satırlar alınmadı")), qPrintable(outcome.err));
}

void CommandLineTest::theQuestionOnATerminal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");
    // Columns: the answer typed, the exit status expected, and the rows T must hold afterwards.
    QTest::newRow("e runs") << QByteArray("e\n") << 0 << 1;
    QTest::newRow("evet runs") << QByteArray("Evet\n") << 0 << 1;
    // A declined run ends with 130, the same status as an interrupted one.
    QTest::newRow("h touches nothing") << QByteArray("h\n") << 130 << 0;
    QTest::newRow("anything else touches nothing") << QByteArray("\n") << 130 << 0;
}

void CommandLineTest::theQuestionOnATerminal()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) is POSIX");
#else
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, rows);
    // The counter is static, so it survives across data rows. Example: the third row uses
    // QA_003_2024, so a row that inserts never affects a later row's count.
    static int rowNumber = 0; // a database of its own for each row
    const QString database = QStringLiteral("QA_%1_2024").arg(++rowNumber, 3, 10, QLatin1Char('0'));
    createDatabases(*m_server, {database});
    writeFile(QStringLiteral("insert.sql"), "INSERT INTO T VALUES (1)\nWAITFOR DELAY '00:00:00.200'");
    auto process =
        startOnTerminal(serverArguments(*m_server) + QStringList{"--databases", database, "--file", "insert.sql"},
                        QStringLiteral("vqx"));
    QByteArray shown;
    // The question must appear before anything is typed.
    readUntil(*process, "(e/h)", shown);
    QVERIFY2(shown.contains(QStringLiteral("1 veritabanında çalıştırılsın mı? (e/h)").toUtf8()), shown.constData());
    QVERIFY(shown.contains(database.toUtf8())); // the targets before the question
    // script passes what it reads on stdin to the program's terminal as typed input.
    process->write(answer);
    QVERIFY(process->waitForFinished(30000));
    shown += process->readAll();
    // Because of script's -e, exitCode is the program's own status.
    QVERIFY2(process->exitCode() == status, shown.constData());
    QCOMPARE(rowsOfT(*m_server, database), rows);
    if (rows == 1) // the bar, redrawn in place
        QVERIFY2(shown.contains("\r[####################] 1/1 " + database.toUtf8()), shown.constData());
#endif
}

void CommandLineTest::thePasswordPromptDoesNotEcho()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) is POSIX");
#else
    const QString secret = QStringLiteral("Gizli-Parola-57");
    testing::StandinServer::Options options;
    options.extraArguments = {QStringLiteral("--login"), QStringLiteral("sa:vqx"), QStringLiteral("--login"),
                              QStringLiteral("denetci:") + secret};
    testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    createDatabases(server, {QStringLiteral("PP_001_2024")});
    // A null password leaves the environment without one, so the program must prompt on its
    // terminal.
    auto process = startOnTerminal({"--server", QStringLiteral("127.0.0.1,%1").arg(server.port()), "--user", "denetci",
                                    "--databases", "PP_%", "--dry-run"},
                                   QString());
    QByteArray shown;
    readUntil(*process, "Parola: ", shown);
    QVERIFY2(shown.contains("Parola: "), shown.constData());
    // Typed like a user would type it, ending with Enter.
    process->write(secret.toUtf8() + '\n');
    QVERIFY(process->waitForFinished(30000));
    shown += process->readAll();
    QVERIFY2(process->exitCode() == 0, shown.constData());
    QVERIFY2(shown.contains("PP_001_2024"), shown.constData());
    // An echoing terminal would have shown the typed secret in the captured output.
    QVERIFY2(!shown.contains(secret.toUtf8()), shown.constData());
#endif
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandLine.moc"

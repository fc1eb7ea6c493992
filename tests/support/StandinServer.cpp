/*
 * Starts the server program for a test and tracks its port, output files and errors. start() first
 * stops any earlier run. It then either adopts the server named by YORSABAT_STANDIN_PORT, or makes
 * a temporary folder, optionally seeds it with a separate run, launches the server with port 0 and
 * polls its stdout file for the "listening on" line. stop() ends the process (terminate, then
 * kill), appends abnormal ends to a fault log and clears the port; the destructor calls it. The
 * folder outlives stop(), so standardError() and dataDir() keep working until start() makes a new
 * one.
 */
#include "tests/support/StandinServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace yorsabat::testing {

namespace {

// Milliseconds: 10 s for the server to report its port, 120 s for the seeding run to finish, and 5
// s for each wait in stop().
constexpr int startTimeoutMs = 10000;
constexpr int seedTimeoutMs = 120000;
constexpr int stopTimeoutMs = 5000;

// The server's output goes to files beside the data folder, not to pipes: a
// test blocked in a driver call does not drain pipes, and a full pipe would
// stall the server.
QString stdoutFile(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("server.out")); }
QString stderrFile(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("server.err")); }
QString seedLogFile(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("seed.log")); }

// A file that cannot be opened reads as empty, so a server that has not yet written its stdout
// simply gives no match.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

StandinServer::StandinServer() : StandinServer(Options{}) {}

StandinServer::StandinServer(const Options &options) : m_options(options) {}

StandinServer::~StandinServer() { stop(); }

QString StandinServer::executablePath() { return QStringLiteral(YORSABAT_STANDIN_PATH); }

bool StandinServer::start()
{
    // Stopping first lets start() be called again on the same object, ending the old process
    // before m_dir is replaced.
    stop();
    m_error.clear();
    // With the variable set, no folder or process is made here.
    if (const QString runningPort = qEnvironmentVariable("YORSABAT_STANDIN_PORT"); !runningPort.isEmpty())
        return useRunningServer(runningPort);

    const QString program = executablePath();
    // YORSABAT_STANDIN_PATH is fixed at build time; an empty or non-executable path fails and is
    // quoted in the message.
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("the stand-in server is not built (%1)").arg(program);
        return false;
    }

    m_dir = std::make_unique<QTemporaryDir>();
    // Databases go in the data subfolder; the output files sit beside it in the temporary folder.
    if (!m_dir->isValid() || !QDir(m_dir->path()).mkpath(QStringLiteral("data"))) {
        m_error = QStringLiteral("cannot create a temporary data folder: %1").arg(m_dir->errorString());
        return false;
    }

    if (m_options.seedDemo) {
        // Seeding is its own run of the program on the same data folder. Its stderr goes to
        // seed.log so that a failure can quote it.
        QStringList args{QStringLiteral("--data"), dataDir(), QStringLiteral("--seed-demo")};
        // A demoRows of 0 or less leaves out --rows.
        if (m_options.demoRows > 0)
            args << QStringLiteral("--rows") << QString::number(m_options.demoRows);
        QProcess seed;
        seed.setStandardOutputFile(QProcess::nullDevice());
        seed.setStandardErrorFile(seedLogFile(*m_dir));
        seed.start(program, args);
        if (!seed.waitForFinished(seedTimeoutMs)) {
            // After a timeout the child is killed and waited for, so it has ended before seed goes
            // out of scope.
            seed.kill();
            seed.waitForFinished();
            m_error = QStringLiteral("seeding the demo instance did not finish: %1").arg(seed.errorString());
            return false;
        }
        if (seed.exitStatus() != QProcess::NormalExit || seed.exitCode() != 0) {
            m_error = QStringLiteral("seeding the demo instance failed (exit code %1): %2")
                          .arg(seed.exitCode())
                          .arg(readText(seedLogFile(*m_dir)).trimmed());
            return false;
        }
    }

    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(stdoutFile(*m_dir));
    m_process->setStandardErrorFile(stderrFile(*m_dir));
    QStringList args{QStringLiteral("--data"),   dataDir(),
                     QStringLiteral("--port"),   QStringLiteral("0"),
                     QStringLiteral("--listen"), QStringLiteral("127.0.0.1")};
    args << m_options.extraArguments;
    m_process->start(program, args);
    if (!m_process->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start the stand-in server: %1").arg(m_process->errorString());
        // Resetting here means a later stop() finds no process to end.
        m_process.reset();
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("^listening on (\\S+):(\\d+)\\r?$"),
                                              QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(startTimeoutMs);
    for (;;) {
        // The whole file is read again each round, because the line may come at any point among
        // other output.
        const QRegularExpressionMatch match = listening.match(readText(stdoutFile(*m_dir)));
        if (match.hasMatch()) {
            bool ok = false;
            const uint port = match.captured(2).toUInt(&ok);
            // A parsed 0 or a value like 70000 does not count; polling goes on until the process
            // ends or the deadline passes.
            if (ok && port > 0 && port <= 65535) {
                m_port = quint16(port);
                return true;
            }
        }
        // This is checked only after a failed match, so a line written just before the process
        // exited still counts.
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the stand-in server stopped before listening (exit code %1): %2")
                          .arg(m_process->exitCode())
                          .arg(standardError().trimmed());
            break;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("the stand-in server did not report its port within %1 s: %2")
                          .arg(startTimeoutMs / 1000)
                          .arg(standardError().trimmed());
            break;
        }
        m_process->waitForFinished(20); // a short sleep that also notices an early exit
    }
    // stop() kills a process that is still running and resets m_process; it leaves m_error, which
    // was set above, untouched.
    stop();
    return false;
}

bool StandinServer::useRunningServer(const QString &portText)
{
    const bool runningHasDemo = qEnvironmentVariable("YORSABAT_STANDIN_SEEDED") == QLatin1StringView("demo");
    // A shared server's command line is already fixed, so it is used only if its seeded state
    // agrees and no rows or extra arguments are asked for.
    if (m_options.seedDemo != runningHasDemo || m_options.demoRows != 0 || !m_options.extraArguments.isEmpty()) {
        m_error = QStringLiteral("this test needs a stand-in server of its own; the one on port %1 "
                                 "(YORSABAT_STANDIN_PORT) is %2")
                      .arg(portText,
                           runningHasDemo ? QStringLiteral("the demo instance") : QStringLiteral("a fresh instance"));
        return false;
    }
    bool ok = false;
    // Only the number is checked; nothing here confirms that a server answers on it.
    const uint port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        m_error = QStringLiteral("YORSABAT_STANDIN_PORT=%1 is not a port").arg(portText);
        return false;
    }
    m_port = quint16(port);
    return true;
}

// A server that ran, then crashed or ended with an error (a sanitizer's
// report, a leak found at exit), appends its standard error to the file that
// YORSABAT_STANDIN_FAULT_LOG names, where the sanitizer run looks for it.
void StandinServer::noteAbnormalEnd() const
{
    const QString logPath = qEnvironmentVariable("YORSABAT_STANDIN_FAULT_LOG");
    if (logPath.isEmpty() || !m_process || m_port == 0) // a server that never listened fails its start() instead
        return;
    // A normal exit with code 0 is not logged; a crash or any non-zero code is.
    if (m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0)
        return;
    QFile log(logPath);
    if (log.open(QIODevice::Append)) {
        log.write(QStringLiteral("yorsabat-standin %1 (exit code %2):\n%3\n")
                      .arg(m_process->arguments().join(u' '))
                      .arg(m_process->exitCode())
                      .arg(standardError())
                      .toUtf8());
    }
}

void StandinServer::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate(); // SIGTERM: lets it close its databases cleanly
            if (!m_process->waitForFinished(stopTimeoutMs)) {
                // If the process has not ended within 5 s it is killed, and the second wait is
                // bounded too.
                m_process->kill();
                m_process->waitForFinished(stopTimeoutMs);
            }
        }
        // This runs before the reset and before m_port is zeroed, because noteAbnormalEnd reads
        // the exit status and skips servers whose port is 0.
        noteAbnormalEnd();
        m_process.reset();
    }
    // Also clears a port taken from a running server, which has no process to stop.
    m_port = 0;
}

// Empty until start() has made a folder.
QString StandinServer::dataDir() const { return m_dir ? m_dir->filePath(QStringLiteral("data")) : QString(); }

quint16 StandinServer::port() const { return m_port; }

QString StandinServer::errorText() const { return m_error; }

QString StandinServer::standardError() const { return m_dir ? readText(stderrFile(*m_dir)) : QString(); }

QString StandinServer::odbcConnectionString(const QString &database) const
{
    // The port is whatever start() found, and 0 before start() or after stop().
    QString text = QStringLiteral("Driver={FreeTDS};Server=127.0.0.1;Port=%1;UID=sa;PWD=vqx;"
                                  "TDS_Version=7.4;ClientCharset=UTF-8;")
                       .arg(m_port);
    // The name is added only when one is given. The braces let ODBC read it as one value even if
    // it contains a semicolon.
    if (!database.isEmpty())
        text += QStringLiteral("Database={%1};").arg(database);
    return text;
}

QString StandinServer::oleDbConnectionString() const
{
    // Uses the host,port form of Data Source, with the port found by start().
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=vqx;"
                          "Data Source=127.0.0.1,%1")
        .arg(m_port);
}

} // namespace yorsabat::testing

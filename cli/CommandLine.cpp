/*
 * Drives one command-line run from parsed arguments to an exit status. run fills in the login from
 * the --ini file, reads and pre-splits the script, checks the output folders, opens the ledger,
 * resolves the password, lists every server's matching databases into a Plan and asks for
 * confirmation. The Engine then runs the plan while CommandLineObserver passes each turn to the
 * progress report, the ledger, the run log and the combined result. Afterwards the requested files
 * are saved and the summary becomes a status. Any failure before the run is thrown as Stop, which
 * runCommandLine prints on standard error and returns as its status.
 */
#include "cli/CommandLine.h"

#include "core/Error.h"
#include "core/SettingsFile.h"
#include "data/Connection.h"
#include "data/ResultSet.h"
#include "run/CombinedResult.h"
#include "run/CombinedResultFiles.h"
#include "run/RunLog.h"
#include "run/RunLogWorkbook.h"
#include "run/ScriptBatches.h"
#include "cli/Arguments.h"
#include "cli/Ledger.h"
#include "cli/Progress.h"
#include "cli/Targets.h"
#include "cli/Terminal.h"
#include "server/ServerConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace yorsabat::cli {

using namespace yorsabat::run; // the engine and its log, which this program drives

namespace {

// The section of the settings file where the window keeps the Sunucu, Kullanici and Parola keys.
constexpr QStringView kLoginSection = u"MSSQL"; // the window's login keys

// Thrown to end the program before the run with a message and a status.
struct Stop
{
    // The status runCommandLine returns after printing message.
    ExitStatus status;
    QString message;
};

// Messages go to standard error, so standard output carries only the target list and the help.
void say(const QString &text) { writeText(stderr, text + QLatin1Char('\n')); }

// Chooses between the workbook writer and the CSV writer: any other extension, .csv included, gets
// CSV.
bool isXlsx(const QString &path) { return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive); }

// Server, user and password the way the window keeps them in its settings
// file; what the command line gives itself wins.
QString takeIniLogin(Arguments &a)
{
    const SettingsFile file(a.iniFile);
    // The file must exist. A missing one stops the run with kNothingStarted instead of being read
    // as empty settings.
    if (!QFile::exists(a.iniFile))
        throw Stop{kNothingStarted, QStringLiteral("Ayar dosyası yok: %1").arg(a.iniFile)};
    // Fills only what the command line left empty. If no --server was given, the ini's single
    // Sunucu becomes the only server.
    if (a.servers.isEmpty()) {
        const QString server = file.read(kLoginSection, u"Sunucu", {});
        if (server.isEmpty())
            throw Stop{kNothingStarted, QStringLiteral("%1: [MSSQL] Sunucu yok").arg(a.iniFile)};
        a.servers.append(server);
    }
    if (a.user.isEmpty()) {
        a.user = file.read(kLoginSection, u"Kullanici", {});
        if (a.user.isEmpty())
            throw Stop{kNothingStarted, QStringLiteral("%1: [MSSQL] Kullanici yok").arg(a.iniFile)};
    }
    // The stored password is returned, not used. password() still lets YORSABAT_PASSWORD override
    // it, and an empty value means there is none.
    return file.read(kLoginSection, u"Parola", {});
}

// Precedence is the environment variable, then the ini password, then a prompt. A set but empty
// YORSABAT_PASSWORD is still taken as the password. Without a terminal on stdin there is no prompt
// and the run stops; a prompt that returns no line stops it too.
QString password(const QString &fromIni)
{
    if (qEnvironmentVariableIsSet("YORSABAT_PASSWORD"))
        return qEnvironmentVariable("YORSABAT_PASSWORD");
    if (!fromIni.isEmpty())
        return fromIni;
    if (!isTerminal(stdin))
        throw Stop{kNothingStarted, QStringLiteral("Parola yok: YORSABAT_PASSWORD ortam değişkenini verin "
                                                   "(parola komut satırında verilmez)")};
    const std::optional<QString> typed = askLine(QStringLiteral("Parola: "), true);
    if (!typed)
        throw Stop{kNothingStarted, QStringLiteral("Parola girilmedi")};
    return *typed;
}

// A database as messages and the log name it: with its server when the run
// reaches more than one (the same name can be on each).
QString label(const Plan &plan, const QString &database, const QString &server)
{
    // With one server, or with an empty part, this gives the bare database name. For example, with
    // servers A and B, database X on B gives "X (B)".
    if (plan.servers.size() <= 1 || server.isEmpty() || database.isEmpty())
        return database;
    return QStringLiteral("%1 (%2)").arg(database, server);
}

QString label(const Plan &plan, const Target &target)
{
    // target.server is an index into plan.servers. value() gives an empty name for an index
    // outside the list, which falls back to the bare name.
    return label(plan, target.database, plan.servers.value(target.server).name);
}

// Every server's targets, in the order of the --server options; the ones
// the ledger records are left out and counted.
void findTargets(const Arguments &a, Plan &plan, const Ledger *ledger, int &skipped)
{
    // The names file is read once for all servers. An empty one stops the run before any
    // connection is made.
    const QStringList wanted = a.namesFromFile() ? readNamesFile(a.namesFile()) : QStringList();
    if (a.namesFromFile() && wanted.isEmpty())
        throw Stop{kNothingStarted, QStringLiteral("Ad dosyasında veritabanı yok: %1").arg(a.namesFile())};
    for (int s = 0; s < plan.servers.size(); ++s) {
        const ServerLogin &login = plan.servers[s];
        QStringList databases;
        try {
            data::Connection connection;
            connection.setConnectionString(login.connectionString);
            connection.open();
            if (a.namesFromFile()) {
                // With a names file, every server must hold every listed name. The first server
                // that lacks one stops the whole run and names what it lacks.
                const NameMatch match = matchNames(wanted, listDatabases(connection, QStringLiteral("%"), true));
                if (!match.unknown.isEmpty())
                    throw Stop{kNothingStarted, QStringLiteral("%1 sunucusunda olmayan veritabanları: %2")
                                                    .arg(login.name, match.unknown.join(QStringLiteral(", ")))};
                databases = match.found;
            } else {
                // Without a names file, --databases is passed to listDatabases as the pattern.
                databases = listDatabases(connection, a.databases, false);
            }
        } catch (const Error &e) {
            // A connection or listing error becomes a stop that names the server. The Stop thrown
            // above is not an Error, so it passes through this catch unchanged.
            throw Stop{kNothingStarted, QStringLiteral("%1: %2").arg(login.name, e.message())};
        }
        for (const QString &database : databases) {
            // Ledger keys ignore case, so a name recorded in another case is also skipped. skipped
            // counts across all servers.
            if (ledger && ledger->contains(login.name, database))
                ++skipped;
            else
                plan.targets.append(Target{s, database});
        }
    }
}

// Without a terminal on stdin the question cannot be asked, so the run stops and points to --yes.
// Only "e" or "evet", in any case and with surrounding spaces trimmed, confirms. Anything else, or
// no answer, declines.
bool confirmed(int count)
{
    if (!isTerminal(stdin))
        throw Stop{kNothingStarted,
                   QStringLiteral("Onay sorulamıyor (terminal yok): sormadan çalıştırmak için --yes verin")};
    const std::optional<QString> answer =
        askLine(QStringLiteral("%1 veritabanında çalıştırılsın mı? (e/h) ").arg(count), false);
    if (!answer)
        return false;
    const QString a = answer->trimmed().toLower();
    return a == QLatin1String("e") || a == QLatin1String("evet");
}

// The run as it goes: progress, ledger, log rows and the combined rows.
class CommandLineObserver : public RunObserver
{
public:
    // The ledger, log and combined pointers may each be null, meaning that output was not asked
    // for. Plan, cancel flag and progress are held by reference, so they must outlive the
    // observer.
    CommandLineObserver(const Plan &plan, std::atomic<bool> &cancel, ProgressReport &progress, Ledger *ledger,
                        RunLog *log, CombinedResult *combined)
        : m_plan(plan), m_cancel(cancel), m_progress(progress), m_ledger(ledger), m_log(log), m_combined(combined)
    {
    }

    // A ledger failure cancels the rest of the run the same way Ctrl+C does, since further
    // completions could no longer be recorded.
    bool cancelRequested() override { return m_cancel.load() || !m_ledgerError.isEmpty(); }

    void turnStarting(int index, int, int) override { m_progress.starting(label(m_plan, m_plan.targets[index])); }

    void turnEnded(int index, const TurnOutcome &outcome) override
    {
        const Target &target = m_plan.targets[index];
        // Only completed turns are recorded, and none after the first ledger failure. The record
        // is written before progress reports the turn.
        if (outcome.completed() && m_ledger && m_ledgerError.isEmpty()) {
            try {
                m_ledger->record(m_plan.servers[target.server].name, target.database, QDateTime::currentDateTime());
            } catch (const Error &e) {
                // The error is kept rather than thrown. It blocks further records, makes
                // cancelRequested true, and later makes exitStatusFor return kSomeFailed.
                m_ledgerError = e.message();
                m_progress.note(m_ledgerError + QStringLiteral(": çalıştırma durduruluyor"));
            }
        }
        m_progress.finished(label(m_plan, target), outcome);
    }

    void batchRecorded(const RunLogEntry &row) override
    {
        if (!m_log)
            return;
        // Over several instances the same name can be on each: the row says which.
        RunLogEntry named = row;
        // Log rows carry their own server, so the label is built from the row's server instead of
        // the turn's target.
        named.database = label(m_plan, row.database, row.server);
        m_log->append(std::move(named));
    }

    void rowsRead(int index, std::unique_ptr<data::ResultSet> rows) override
    {
        if (!m_combined)
            return;
        // add returns a non-empty reason when it refuses the rows. The refusal is noted on
        // progress, and at the end it turns an otherwise full success into kSomeFailed.
        const QString refused = m_combined->add(label(m_plan, m_plan.targets[index]), std::move(rows));
        m_rowsRefused |= !refused.isEmpty();
        if (!refused.isEmpty())
            m_progress.note(
                QStringLiteral("%1: satırlar alınmadı: %2").arg(label(m_plan, m_plan.targets[index]), refused));
    }

    bool ledgerBroken() const { return !m_ledgerError.isEmpty(); }
    // Some database's rows are missing from the combined result.
    bool rowsRefused() const { return m_rowsRefused; }

private:
    const Plan &m_plan;
    std::atomic<bool> &m_cancel;
    ProgressReport &m_progress;
    Ledger *m_ledger;
    RunLog *m_log;
    CombinedResult *m_combined;
    QString m_ledgerError;
    bool m_rowsRefused = false;
};

// Writes a file the run asked for; false (and a message) when it could not.
template <typename Save> bool saved(Save save, const QString &what)
{
    // Only Error is caught. The message joins what with the save error, and the caller folds the
    // false into the exit status.
    try {
        save();
        return true;
    } catch (const Error &e) {
        say(QStringLiteral("%1 yazılamadı: %2").arg(what, e.message()));
        return false;
    }
}

// Takes a copy, because takeIniLogin fills servers and user in it. Every check that needs no
// server (ini, script, folders, ledger) runs before the password is asked for or any server is
// contacted.
int run(Arguments a)
{
    const QString iniPassword = a.iniFile.isEmpty() ? QString() : takeIniLogin(a);

    QString text;
    if (!a.scriptFile.isEmpty()) {
        text = readTextFile(a.scriptFile);
        if (text.trimmed().isEmpty())
            throw Stop{kNothingStarted, QStringLiteral("Betik boş: %1").arg(a.scriptFile)};
        if (!a.noGo)
            splitScriptBatches(text); // a malformed GO line stops it here, before any server is asked
    }
    // Found out now rather than after every database has run.
    for (const QString &path : {a.logFile, a.resultFile})
        if (!path.isEmpty() && !QFileInfo(path).absoluteDir().exists())
            throw Stop{kNothingStarted, QStringLiteral("Klasör yok: %1").arg(QFileInfo(path).absolutePath())};
    // Opening the ledger reads its records and may throw Error, which runCommandLine reports as
    // kNothingStarted.
    std::unique_ptr<Ledger> ledger = a.ledgerFile.isEmpty() ? nullptr : std::make_unique<Ledger>(a.ledgerFile);

    const QString secret = password(iniPassword);
    Plan plan;
    // Every server gets the same prefix, user and password. Its name is kept exactly as given, for
    // labels and ledger keys.
    for (const QString &server : std::as_const(a.servers))
        plan.servers.append(
            ServerLogin{server, server::buildConnectionString(a.connectionPrefix, a.user, secret, server)});
    int skipped = 0;
    findTargets(a, plan, ledger.get(), skipped);

    // An empty plan is an error only when nothing was skipped. For example, 5 matches that are all
    // in the ledger give skipped 5, no targets, and kAllDone just below.
    if (plan.targets.isEmpty() && skipped == 0)
        throw Stop{kNothingStarted, QStringLiteral("Eşleşen veritabanı yok: %1").arg(a.databases)};
    if (skipped > 0)
        say(QStringLiteral("Defterde tamamlanmış olarak kayıtlı, atlanan: %1").arg(skipped));
    if (plan.targets.isEmpty()) {
        say(QStringLiteral("Yapılacak veritabanı kalmadı."));
        return kAllDone;
    }
    // The targets go to standard output, one per line, before the question, so a dry run or a
    // decline still shows the list.
    for (const Target &target : std::as_const(plan.targets))
        writeText(stdout, label(plan, target) + QLatin1Char('\n'));
    if (a.dryRun)
        return kAllDone;
    if (!a.yes && !confirmed(int(plan.targets.size()))) {
        say(QStringLiteral("Vazgeçildi; hiçbir veritabanına dokunulmadı."));
        return kCancelled;
    }

    plan.text = text;
    plan.options.continueOnError = a.continueOnError;
    plan.options.transactionPerDatabase = a.transaction;
    plan.options.splitAtGo = !a.noGo;
    plan.options.parallelConnections = a.parallel;
    // With --result, each turn opens the whole script text as a query, so its rows can be
    // combined.
    if (!a.resultFile.isEmpty())
        plan.steps = [text](Turn &turn) { turn.openRows(text); };

    RunLog log(std::numeric_limits<qsizetype>::max());
    CombinedResult combined;
    // Static, so the flag lives for the whole program and outlives run(), whatever
    // installCancelHandler does with it.
    static std::atomic<bool> cancel{false};
    // The bar is drawn only when standard error is a terminal; otherwise progress is one line per
    // finished target.
    ProgressReport progress(stderr, isTerminal(stderr), int(plan.targets.size()));
    CommandLineObserver observer(plan, cancel, progress, ledger.get(), a.logFile.isEmpty() ? nullptr : &log,
                                 a.resultFile.isEmpty() ? nullptr : &combined);
    installCancelHandler(cancel);
    Engine engine(plan);
    const RunSummary summary = engine.run(observer);
    progress.end();

    const auto count = [&](auto pick) {
        return std::count_if(summary.outcomes.cbegin(), summary.outcomes.cend(), pick);
    };
    say(QStringLiteral("Bitti: %1 tamam, %2 hata, %3 iptal, %4 başlamadı.")
            .arg(count([](const TurnOutcome &o) { return o.completed(); }))
            .arg(count([](const TurnOutcome &o) { return o.kind == TurnOutcome::Kind::Failed; }))
            .arg(count([](const TurnOutcome &o) { return o.kind == TurnOutcome::Kind::Cancelled; }))
            .arg(count([](const TurnOutcome &o) { return o.kind == TurnOutcome::Kind::NotStarted; })));
    // The first error is shown only when some login was refused.
    if (summary.loginsRefused > 0 && !summary.firstError.isEmpty())
        say(QStringLiteral("Bağlanılamadı: %1").arg(summary.firstError));

    // Each file is attempted even if the other one failed; &= keeps false once any save fails.
    bool filesWritten = true;
    if (!a.logFile.isEmpty())
        filesWritten &= saved(
            [&] {
                isXlsx(a.logFile) ? saveRunLogWorkbook(log, RunLogFilter::All, a.logFile)
                                  : saveRunLogCsv(log, RunLogFilter::All, a.logFile);
            },
            QStringLiteral("Çalıştırma günlüğü"));
    if (!a.resultFile.isEmpty())
        filesWritten &= saved(
            [&] {
                isXlsx(a.resultFile) ? saveCombinedXlsx(combined, a.resultFile)
                                     : saveCombinedCsv(combined, a.resultFile);
            },
            QStringLiteral("Birleşik sonuç"));

    // A full success becomes kSomeFailed when a file was not written or some rows were refused.
    // For example, all done but the log save failed gives kSomeFailed. Any other status is kept.
    const ExitStatus status = exitStatusFor(summary, observer.ledgerBroken());
    return status == kAllDone && (!filesWritten || observer.rowsRefused()) ? kSomeFailed : status;
}

} // namespace

// --help is checked before the parse error, so the help is printed even when other arguments are
// bad. A parse error returns kNothingStarted after a pointer to --help.
int runCommandLine(const QStringList &arguments)
{
    const ParsedArguments parsed = parseArguments(arguments);
    if (parsed.arguments.help) {
        writeText(stdout, helpText());
        return kAllDone;
    }
    if (!parsed.ok()) {
        say(QStringLiteral("yorsabat-run: %1\nSeçenekler için: yorsabat-run --help").arg(parsed.error));
        return kNothingStarted;
    }
    try {
        return run(parsed.arguments);
    } catch (const Stop &stop) {
        say(QStringLiteral("yorsabat-run: %1").arg(stop.message));
        return stop.status;
    } catch (const Error &e) {
        say(QStringLiteral("yorsabat-run: %1").arg(e.message()));
        return kNothingStarted;
    }
}

} // namespace yorsabat::cli

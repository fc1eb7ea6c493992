#include "run/Engine.h"

#include "core/Error.h"
#include "core/TSql.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/OdbcBatch.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "run/RunRecorder.h"
#include "run/ScriptBatches.h"
#include "run/SharedQuery.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <variant>
#include <vector>

namespace yorsabat::run {

namespace {

using Kind = RunRecorder::Kind;

const QString kLeftOpen = QStringLiteral("Betik açık bir işlem bıraktı; geri alındı.");
const QString kScriptEndedTransaction = QStringLiteral("İşlemi betik bitirdi");
const QString kSessionLost =
    QStringLiteral("Sunucu bağlantıyı kesti; bu veritabanındaki iş yarıda kaldı, açık işlemi sunucu geri aldı.");

// The tool's own bookkeeping around a turn (the transaction count, the
// rollback, XACT_ABORT): a Cancel that lands on it is answered by sending it
// once more, as the Cancel is meant for the user's work.
template <typename Send> auto evenIfCancelled(Send send)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return send();
        } catch (const Error &e) {
            if (!data::isCancelled(e) || attempt > 0)
                throw;
        }
    }
}

// What a turn ended by a value that is no yorsabat::Error says.
QString unexpectedFailureText(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Bellek yetmedi; bu veritabanındaki iş yarıda kaldı.");
    } catch (const std::exception &e) {
        return QStringLiteral("Beklenmeyen hata: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("Beklenmeyen hata.");
    }
}

// Sends a batch of a script that begins on `firstLine`: a line the server
// names in it becomes the script's line.
template <typename Send> void sendPlacedInScript(int firstLine, Send &&send)
{
    try {
        send();
    } catch (Error &e) {
        e.placeInScript(firstLine);
        throw;
    }
}

// One connection's side of the run: its query, where its batches are logged,
// the run's Cancel, and the turn it is in.
struct Lane
{
    SharedQuery &query;
    RunRecorder *recorder;
    const RunOptions &options;
    std::function<bool()> cancelRequested;
    // Several connections: Cancel is looked at before every statement, the
    // turn's first batch included. The window's one connection takes it
    // between databases and between batches (the window cancels what runs).
    bool cancelBeforeEveryStatement = false;
    // Where the turn's rows go (openRows).
    std::function<void(std::unique_ptr<data::ResultSet>)> rowsSink;

    // The turn: its target and the login it began in.
    const Target *target = nullptr;
    quint64 session = 0;

    // Without the option, a turn's @@TRANCOUNT may ride with the next
    // target's USE (the engine's own connections): the turn is then done
    // but for its count, and the next one finds its USE sent.
    bool countWithNextUse = false;
    bool countPending = false;
    bool useSent = false;
};

void stopIfCancelled(Lane &lane)
{
    if (lane.cancelRequested && lane.cancelRequested())
        throw data::cancelledError();
}

// A login made again since the turn's USE: the server's session, and with it
// the turn's transaction, is gone, whatever the new one says.
void requireSameSession(Lane &lane)
{
    if (lane.session != 0 && lane.query.sessions() != lane.session)
        throw Error(kSessionLost);
}

int openTransactions(Lane &lane)
{
    requireSameSession(lane);
    return evenIfCancelled([&lane] {
        const RunRecorder::Scope scope(lane.recorder, Kind::Own, QStringLiteral("SELECT @@TRANCOUNT"));
        return lane.query.openTransactions();
    });
}

// Sends the turn's last statement: a Cancel that reached it only once the
// server had run it to its end leaves the turn done.
void runLastOfTurn(Lane &lane, const QString &sql)
{
    try {
        lane.query.execSql(sql);
    } catch (const Error &e) {
        if (!data::isCancelled(e) || !lane.query.lastRanToEnd())
            throw;
    }
}

// Each batch of the turn runs where the one before it left the connection
// (a script may USE another database itself); a reconnect in between lands
// elsewhere and is refused before anything is sent.
template <typename Send> void sendInTurn(Lane &lane, Send &&send)
{
    requireSameSession(lane);
    try {
        send();
    } catch (...) {
        lane.query.setDatabase(lane.query.sessions() == lane.session ? lane.query.currentDatabase() : QString());
        throw;
    }
    lane.query.setDatabase(lane.query.currentDatabase());
}

void runScript(Lane &lane, const QString &text, bool reportTurn)
{
    SharedQuery &query = lane.query;
    // In a turn that produces a report an empty text has nothing to add:
    // skipping it lets the report go on. Without a report the empty text is
    // refused by the data layer, which ends the turn.
    if (reportTurn && text.trimmed().isEmpty())
        return;
    const RunRecorder::Scope whole(lane.recorder, Kind::UserSql, text);
    const std::size_t scriptKey = RunRecorder::scriptKey(text);
    if (!lane.options.splitAtGo) {
        const RunRecorder::ScriptPlace place(lane.recorder, scriptKey, 1);
        if (lane.cancelBeforeEveryStatement)
            stopIfCancelled(lane);
        sendPlacedInScript(1, [&] {
            sendInTurn(lane, [&] {
                if (lane.options.transactionPerDatabase)
                    query.execSql(text);
                else
                    runLastOfTurn(lane, text);
            });
        });
        return;
    }
    const QList<ScriptBatch> batches = splitScriptBatches(text);
    if (batches.isEmpty()) {
        // GO lines only: nothing to send; beside a report that is no error,
        // without one it is refused as an empty text is.
        if (reportTurn)
            return;
        query.execSql(text.trimmed().isEmpty() ? text : QString());
        return;
    }
    bool first = true;
    for (qsizetype b = 0; b < batches.size(); ++b) {
        const ScriptBatch &batch = batches[b];
        for (int repeat = 0; repeat < batch.repeat; ++repeat) {
            // Cancel between batches stops the script as it would stop a statement.
            if (!first || lane.cancelBeforeEveryStatement)
                stopIfCancelled(lane);
            first = false;
            const RunRecorder::Scope scope(lane.recorder, Kind::UserSql, batch.text);
            const RunRecorder::ScriptPlace place(lane.recorder, scriptKey, batch.firstLine);
            const bool last = b + 1 == batches.size() && repeat + 1 == batch.repeat;
            sendPlacedInScript(batch.firstLine, [&] {
                sendInTurn(lane, [&] {
                    if (last && !lane.options.transactionPerDatabase)
                        runLastOfTurn(lane, batch.text);
                    else
                        query.execSql(batch.text);
                });
            });
        }
    }
}

void openRows(Lane &lane, const QString &text)
{
    if (lane.cancelBeforeEveryStatement)
        stopIfCancelled(lane);
    const RunRecorder::Scope scope(lane.recorder, Kind::UserSql, text);
    sendInTurn(lane, [&] { lane.query.open(text); });
    std::unique_ptr<data::ResultSet> rows = lane.query.takeRows();
    if (rows && lane.rowsSink)
        lane.rowsSink(std::move(rows));
}

class LaneTurn : public Turn
{
public:
    explicit LaneTurn(Lane &lane) : m_lane(lane) {}
    void runScript(const QString &text, bool reportTurn) override { run::runScript(m_lane, text, reportTurn); }
    void openRows(const QString &text) override { run::openRows(m_lane, text); }
    const Target &target() const override { return *m_lane.target; }

private:
    Lane &m_lane;
};

void restoreXactAbort(Lane &lane)
{
    // Sent on its own after the COMMIT or ROLLBACK, so that a Cancel
    // landing between them cannot leave it on for the user's next statement.
    try {
        evenIfCancelled([&lane] {
            const RunRecorder::Scope scope(lane.recorder, Kind::Own, QStringLiteral("SET XACT_ABORT OFF"));
            lane.query.execSql(QStringLiteral("SET XACT_ABORT OFF"));
        });
    } catch (const Error &) {
        // In the log; the turn's outcome stands.
    }
}

// After a failed turn: rolls back what is still open (XACT_ABORT may have
// done it already) and, after the turn's own transaction, turns XACT_ABORT
// off again. Its own failures stay in the log.
void rollBackOpenTransaction(Lane &lane, bool restoreXactAbortOff)
{
    if (lane.query.sessions() != lane.session)
        return; // a new session holds nothing of the turn
    try {
        if (openTransactions(lane) > 0)
            evenIfCancelled([&lane] {
                const RunRecorder::Scope scope(lane.recorder, Kind::Labelled, QStringLiteral("ROLLBACK TRANSACTION"));
                lane.query.execSql(QStringLiteral("ROLLBACK TRANSACTION"));
            });
    } catch (const Error &) {
        // The failure that ended the turn is the one to report; this one is in the log.
    }
    if (restoreXactAbortOff)
        restoreXactAbort(lane);
}

// COMMIT when exactly the turn's transaction is open (@@TRANCOUNT 1).
// Returns whether the script's own COMMIT or ROLLBACK had ended it.
bool commitTurn(Lane &lane)
{
    const int open = openTransactions(lane);
    if (open == 0) {
        // The script's own COMMIT or ROLLBACK ended it: that is how the
        // server completed the turn.
        if (lane.recorder)
            lane.recorder->noteDone(lane.query.currentDatabase(), kScriptEndedTransaction);
        return true;
    }
    if (open > 1)
        throw Error(kLeftOpen);
    try {
        const RunRecorder::Scope scope(lane.recorder, Kind::Own, QStringLiteral("COMMIT TRANSACTION"));
        lane.query.execSql(QStringLiteral("COMMIT TRANSACTION"));
    } catch (const Error &e) {
        if (!data::isCancelled(e))
            throw;
        // A Cancel that came as the COMMIT ended: the count says whether it
        // was made.
        int after = -1;
        try {
            after = openTransactions(lane);
        } catch (const Error &) {
        }
        if (after != 0)
            throw;
    }
    return false;
}

bool runInTransaction(Lane &lane, const std::function<void(Turn &)> &steps)
{
    bool endedByScript = false;
    try {
        if (lane.cancelBeforeEveryStatement)
            stopIfCancelled(lane);
        {
            const RunRecorder::Scope scope(lane.recorder, Kind::Own, QStringLiteral("BEGIN TRANSACTION"));
            sendInTurn(lane, [&] { lane.query.execSql(QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION")); });
        }
        LaneTurn turn(lane);
        steps(turn);
        if (lane.cancelBeforeEveryStatement)
            stopIfCancelled(lane);
        endedByScript = commitTurn(lane);
    } catch (...) {
        rollBackOpenTransaction(lane, true);
        throw;
    }
    restoreXactAbort(lane);
    return endedByScript;
}

// Without the option: a transaction the script leaves open is rolled back
// and fails the turn, so no other database runs inside it.
void runWithoutTransaction(Lane &lane, const std::function<void(Turn &)> &steps)
{
    try {
        LaneTurn turn(lane);
        steps(turn);
    } catch (...) {
        rollBackOpenTransaction(lane, false);
        throw;
    }
    if (lane.countWithNextUse) {
        lane.countPending = true;
        return;
    }
    if (openTransactions(lane) > 0) {
        rollBackOpenTransaction(lane, false);
        throw Error(kLeftOpen);
    }
}

// USE, then the steps, inside a transaction when the options ask for one;
// raises what ended it. True when the script ended the transaction itself.
bool runTurn(Lane &lane, const Target &target, const std::function<void(Turn &)> &steps)
{
    RunRecorder *recorder = lane.recorder;
    const qsizetype failuresBefore = recorder ? recorder->failures() : 0;
    lane.target = &target;
    lane.session = 0;
    try {
        if (lane.cancelBeforeEveryStatement)
            stopIfCancelled(lane);
        if (lane.useSent) {
            lane.useSent = false; // with the count of the turn before
        } else {
            const QString use = tsql::useStatement(target.database);
            const RunRecorder::Scope scope(recorder, Kind::Own, use, target.database);
            lane.query.setDatabase({});
            lane.query.execSql(use);
        }
        // Every later statement of the turn is for this database, on this login.
        lane.session = lane.query.sessions();
        lane.query.setDatabase(target.database);
        bool endedByScript = false;
        if (lane.options.transactionPerDatabase)
            endedByScript = runInTransaction(lane, steps);
        else
            runWithoutTransaction(lane, steps);
        lane.query.setDatabase({});
        return endedByScript;
    } catch (const Error &e) {
        lane.query.setDatabase({});
        // A failure no batch recorded (an empty text, a workbook not written,
        // a transaction left open) still gets its row.
        if (recorder && recorder->failures() == failuresBefore && !data::isCancelled(e))
            recorder->noteFailure(lane.query.currentDatabase(), e.message());
        throw;
    } catch (...) {
        lane.query.setDatabase({});
        throw;
    }
}

// How a turn that `thrown` ended comes out. A yorsabat::Error says it (its
// failure logged here when `logErrors`); anything else (an allocation that
// failed) fails the turn with a text of its own, always logged: the run, and
// on a connection's own thread the program, go on.
TurnOutcome endedBy(Lane &lane, const QString &database, const std::exception_ptr &thrown, bool logErrors)
{
    TurnOutcome outcome;
    outcome.kind = TurnOutcome::Kind::Failed;
    bool logIt = false;
    try {
        std::rethrow_exception(thrown);
    } catch (const Error &e) {
        if (data::isCancelled(e))
            outcome.kind = TurnOutcome::Kind::Cancelled;
        outcome.error = e.message();
        outcome.thrown = thrown;
        logIt = logErrors && outcome.kind == TurnOutcome::Kind::Failed;
    } catch (...) {
        const Error error(unexpectedFailureText(thrown));
        outcome.error = error.message();
        outcome.thrown = std::make_exception_ptr(error);
        logIt = true;
    }
    try {
        if (logIt && lane.recorder)
            lane.recorder->noteFailure(database, outcome.error);
    } catch (...) {
    }
    return outcome;
}

// One target's turn, whatever is thrown in it. Its failures are already in
// the log, but for one that is no yorsabat::Error.
TurnOutcome runOneTurn(Lane &lane, const Target &target, const std::function<void(Turn &)> &steps)
{
    TurnOutcome outcome;
    try {
        outcome.kind = runTurn(lane, target, steps) ? TurnOutcome::Kind::EndedByScript : TurnOutcome::Kind::Done;
    } catch (...) {
        outcome = endedBy(lane, target.database, std::current_exception(), false);
    }
    outcome.endedIn = lane.query.currentDatabase();
    return outcome;
}

// Settles a turn whose script ran to its end without the option: its
// @@TRANCOUNT, sent with `next`'s USE when there is a next target. A
// transaction left open fails the turn, rolled back. A failure of the
// joint batch (the next USE refused, a Cancel) leaves the count to itself,
// and the next turn to send its own USE.
void settlePendingCount(Lane &lane, const Target &target, TurnOutcome &outcome, const Target *next)
{
    lane.countPending = false;
    lane.useSent = false;
    try {
        int open = -1;
        if (next && !(lane.cancelRequested && lane.cancelRequested())) {
            const QString use = tsql::useStatement(next->database);
            try {
                requireSameSession(lane);
                // Refused (a USE inside a transaction the script left open, on
                // a server that refuses it), the count is taken alone and the
                // next turn sends its own USE.
                const RunRecorder::Scope scope(lane.recorder, Kind::Ahead, use, next->database);
                open = lane.query.openTransactionsThenUse(use);
                lane.useSent = true;
            } catch (const Error &) {
                open = -1;
            }
        }
        if (open < 0)
            open = openTransactions(lane);
        if (open > 0) {
            lane.useSent = false;
            rollBackOpenTransaction(lane, false);
            throw Error(kLeftOpen);
        }
    } catch (...) {
        lane.useSent = false;
        outcome = endedBy(lane, target.database, std::current_exception(), true);
    }
}

TurnOutcome notStarted(const QString &why = {})
{
    TurnOutcome outcome;
    outcome.kind = TurnOutcome::Kind::NotStarted;
    outcome.error = why;
    return outcome;
}

RunLogEntry noLoginRow(const QString &server, const QString &error)
{
    RunLogEntry entry;
    entry.started = QDateTime::currentDateTime();
    entry.what = server.isEmpty() ? QStringLiteral("Paralel bağlantı") : QStringLiteral("Bağlantı: %1").arg(server);
    entry.database = QString();
    entry.outcome = RunLogEntry::Outcome::Failed;
    entry.error = error;
    return entry;
}

} // namespace

// What the connections' threads hand to the calling thread, in order.
struct Report
{
    enum class What { Row, Starting, Ended, Rows, NoLogin };
    What what = What::Row;
    int index = -1;
    RunLogEntry row;
    TurnOutcome outcome;
    std::unique_ptr<data::ResultSet> rows;
};

struct Engine::State
{
    Plan plan;
    SharedQuery *shared = nullptr;
    RunRecorder *sharedRecorder = nullptr;

    // Per server: the targets' indices in order, and the next to take.
    std::vector<std::vector<int>> queues;
    std::unique_ptr<std::atomic<int>[]> next;

    std::atomic<bool> stop{false};      // no more targets are taken
    std::atomic<bool> cancelled{false}; // Cancel: every statement of every connection stops
    std::atomic<int> started{0};

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Report> reports;
    int working = 0;                             // own connections' threads still working
    std::vector<data::Connection *> connections; // own, for Cancel

    // The next target of `server`, or -1 when there is none or the run stops.
    int take(int server)
    {
        if (stop)
            return -1;
        const auto &queue = queues[size_t(server)];
        const int position = next[size_t(server)]++;
        return position < int(queue.size()) ? queue[size_t(position)] : -1;
    }

    // The calling thread looks every few milliseconds: waking it for every
    // report would cost more than the report (a database of "SELECT 1" is a
    // millisecond) and show nothing sooner that a person could see.
    void hand(Report report)
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(std::move(report));
    }

    std::deque<Report> takeReports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(reports, {});
    }

    // The log rows alone, the rest left in order: what can be shown while
    // the calling thread's own connection waits for the server.
    std::deque<Report> takeRows()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<Report> rows, rest;
        for (Report &report : reports)
            (report.what == Report::What::Row ? rows : rest).push_back(std::move(report));
        reports = std::move(rest);
        return rows;
    }

    void cancelAll()
    {
        cancelled = true;
        stop = true;
        std::lock_guard<std::mutex> lock(mutex);
        for (data::Connection *connection : connections)
            connection->cancel();
    }

    bool stopsAfter(const TurnOutcome &outcome) const
    {
        return outcome.kind == TurnOutcome::Kind::Cancelled
               || (outcome.kind == TurnOutcome::Kind::Failed && !plan.options.continueOnError);
    }

    void ownConnectionWork(int server, data::Connection &connection);
    // The queues, and the engine's own connections (with the server each is for).
    void prepare(std::vector<std::unique_ptr<data::Connection>> &own, std::vector<int> &ownServer);
    // Returns the database the shared connection's last turn left it in.
    QString runSharedLane(RunObserver &observer, bool alone, const std::function<bool()> &cancelAsked,
                          const std::function<void(Report &)> &takeIn, const std::function<void()> &takeInReports);
    // A USE back to `database`, unless the connection is there.
    void returnSharedTo(const QString &database, RunSummary &summary);
};

void Engine::State::ownConnectionWork(int server, data::Connection &connection)
{
    // However this thread ends, the calling thread learns it.
    struct Ended
    {
        State &state;
        ~Ended()
        {
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                --state.working;
            }
            state.changed.notify_all();
        }
    } ended{*this};
    try {
        const QString serverName = server < plan.servers.size() ? plan.servers.at(server).name : QString();
        RunRecorder recorder([this, &serverName](RunLogEntry &&entry) {
            entry.server = serverName;
            Report report;
            report.row = std::move(entry);
            hand(std::move(report));
        });
        connection.setBatchObserver([&recorder](const data::BatchRecord &record) { recorder.record(record); });
        connection.callOnUsingThread();
        data::Query query(connection, QStringLiteral("ADOQuery1"));
        ServerSharedQuery shared(query, connection);
        Lane lane{shared, &recorder, plan.options, [this] { return cancelled.load(); }, true, {}, nullptr, 0};
        int current = -1;
        lane.rowsSink = [this, &current](std::unique_ptr<data::ResultSet> rows) {
            Report report;
            report.what = Report::What::Rows;
            report.index = current;
            report.rows = std::move(rows);
            hand(std::move(report));
        };
        bool loggedIn = true;
        try {
            connection.open();
        } catch (...) {
            loggedIn = false;
            bool wasCancel = false;
            QString why;
            try {
                throw;
            } catch (const Error &e) {
                wasCancel = data::isCancelled(e);
                why = e.message();
            } catch (...) {
                why = unexpectedFailureText(std::current_exception());
            }
            if (!wasCancel) {
                Report report;
                report.what = Report::What::NoLogin;
                report.row = noLoginRow(server < plan.servers.size() ? plan.servers.at(server).name : QString(), why);
                report.outcome.error = why;
                report.index = server;
                hand(std::move(report));
            }
        }
        const auto steps = plan.steps ? plan.steps : [this](Turn &turn) { turn.runScript(plan.text, false); };
        lane.countWithNextUse = !plan.options.transactionPerDatabase;
        Report pending; // a turn done but for its count
        pending.index = -1;
        for (int index = loggedIn ? take(server) : -1;; index = take(server)) {
            if (pending.index >= 0) {
                const bool next = index >= 0 && !stop && !cancelled;
                settlePendingCount(lane, plan.targets.at(pending.index), pending.outcome,
                                   next ? &plan.targets.at(index) : nullptr);
                if (stopsAfter(pending.outcome))
                    stop = true;
                hand(std::move(pending));
                pending = Report();
                pending.index = -1;
            }
            if (index < 0 || stop || cancelled) {
                lane.useSent = false;
                break;
            }
            current = index;
            {
                Report report;
                report.what = Report::What::Starting;
                report.index = index;
                hand(std::move(report));
            }
            Report report;
            report.what = Report::What::Ended;
            report.index = index;
            report.outcome = runOneTurn(lane, plan.targets.at(index), steps);
            if (lane.countPending && report.outcome.completed()) {
                pending = std::move(report);
                continue;
            }
            lane.countPending = false;
            if (stopsAfter(report.outcome))
                stop = true;
            hand(std::move(report));
        }
    } catch (...) {
        // Only handing a report over can get here (no memory left): the
        // target stays not done, and the run goes on without this thread.
        stop = true;
    }
    connection.setBatchObserver({});
    try {
        connection.close();
    } catch (...) {
    }
}

Engine::Engine(Plan plan) : m_state(std::make_unique<State>()) { m_state->plan = std::move(plan); }

Engine::~Engine() = default;

void Engine::setSharedQuery(SharedQuery *query, RunRecorder *recorder)
{
    m_state->shared = query;
    m_state->sharedRecorder = recorder;
}

namespace {

// What the calling thread makes of the reports: the summary, and the
// observer told in order.
class Gathering
{
public:
    Gathering(RunObserver &observer, int total) : m_observer(observer), m_total(total)
    {
        summary.outcomes = QList<TurnOutcome>(total, notStarted());
    }

    void takeIn(Report &report)
    {
        switch (report.what) {
        case Report::What::Row:
            m_observer.batchRecorded(report.row);
            break;
        case Report::What::NoLogin:
            ++summary.loginsRefused;
            m_observer.batchRecorded(report.row);
            if (summary.firstError.isEmpty())
                summary.firstError = report.outcome.error;
            break;
        case Report::What::Starting:
            lastTaken = std::max(lastTaken, report.index);
            m_observer.turnStarting(report.index, ++m_started, m_total);
            break;
        case Report::What::Rows:
            if (report.rows)
                m_observer.rowsRead(report.index, std::move(report.rows));
            break;
        case Report::What::Ended:
            takeInEnded(report.index, report.outcome);
            break;
        }
    }

    RunSummary summary;
    int lastTaken = -1;   // the furthest target taken
    int failedIndex = -1; // the first target that failed

private:
    void takeInEnded(int index, const TurnOutcome &outcome)
    {
        summary.outcomes[index] = outcome;
        if (outcome.completed()) {
            ++summary.done;
        } else if (outcome.kind == TurnOutcome::Kind::Failed) {
            ++summary.failed;
            if (!summary.failureError) {
                summary.failureError = outcome.thrown;
                failedIndex = index;
            }
            if (summary.firstError.isEmpty())
                summary.firstError = outcome.error;
        } else if (outcome.kind == TurnOutcome::Kind::Cancelled && !summary.cancelError) {
            summary.cancelError = outcome.thrown;
        }
        m_observer.turnEnded(index, outcome);
    }

    RunObserver &m_observer;
    int m_total;
    int m_started = 0;
};

} // namespace

void Engine::State::prepare(std::vector<std::unique_ptr<data::Connection>> &own, std::vector<int> &ownServer)
{
    const int servers = std::max(1, int(plan.servers.size()));
    queues.assign(size_t(servers), {});
    for (int i = 0; i < plan.targets.size(); ++i)
        queues[size_t(std::clamp(plan.targets.at(i).server, 0, servers - 1))].push_back(i);
    next = std::make_unique<std::atomic<int>[]>(size_t(servers));
    for (int s = 0; s < servers; ++s)
        next[size_t(s)] = 0;

    // Connections per server: as many as the options allow and it has
    // targets; the shared query is server 0's first.
    const int perServer = std::clamp(plan.options.parallelConnections, 1, RunOptions::kMaxParallelConnections);
    for (int s = 0; s < servers; ++s) {
        const int count = std::min(perServer, int(queues[size_t(s)].size()));
        const int extra = (s == 0 && shared) ? count - 1 : count;
        for (int k = 0; k < extra; ++k) {
            own.push_back(std::make_unique<data::Connection>());
            own.back()->setConnectionString(s < plan.servers.size() ? plan.servers.at(s).connectionString
                                                                    : shared->connectionString());
            ownServer.push_back(s);
        }
    }
    for (auto &connection : own)
        connections.push_back(connection.get());
}

QString Engine::State::runSharedLane(RunObserver &observer, bool alone, const std::function<bool()> &cancelAsked,
                                     const std::function<void(Report &)> &takeIn,
                                     const std::function<void()> &takeInReports)
{
    // The shared connection takes its share here and takes in the others'
    // reports in between. Alone, it is Cancelled between statements by the
    // window, which cancels what runs.
    Lane lane{*shared, sharedRecorder, plan.options, cancelAsked, !alone, {}, nullptr, 0};
    lane.countWithNextUse = !plan.options.transactionPerDatabase;
    int current = -1;
    lane.rowsSink = [&observer, &current](std::unique_ptr<data::ResultSet> rows) {
        observer.rowsRead(current, std::move(rows));
    };
    const auto steps = plan.steps ? plan.steps : [this](Turn &turn) { turn.runScript(plan.text, false); };
    // Where the last turn left the connection: a USE sent ahead for a turn
    // that does not come is undone there.
    QString leftIn;
    // A turn done but for its count, settled with the next target's USE.
    Report pending;
    pending.index = -1;
    const auto endTurn = [&](Report &ended) {
        if (ended.outcome.kind == TurnOutcome::Kind::Cancelled)
            cancelAll();
        else if (stopsAfter(ended.outcome))
            stop = true;
        takeInReports();
        takeIn(ended);
    };
    for (;;) {
        // A Cancel pressed while a turn ran counts once it has ended, also
        // after the last target.
        const int index = cancelAsked() ? -1 : take(0);
        if (pending.index >= 0) {
            const bool next = index >= 0 && !stop;
            settlePendingCount(lane, plan.targets.at(pending.index), pending.outcome,
                               next ? &plan.targets.at(index) : nullptr);
            endTurn(pending);
            pending.index = -1;
            // The count's failure may stop the run before the next turn.
            if (index >= 0 && (stop || cancelAsked()))
                break;
        }
        if (index < 0)
            break;
        current = index;
        Report starting;
        starting.what = Report::What::Starting;
        starting.index = index;
        takeInReports();
        takeIn(starting);
        Report ended;
        ended.what = Report::What::Ended;
        ended.index = index;
        ended.outcome = runOneTurn(lane, plan.targets.at(index), steps);
        leftIn = ended.outcome.endedIn;
        if (lane.countPending && ended.outcome.completed()) {
            pending = std::move(ended);
            continue;
        }
        lane.countPending = false;
        endTurn(ended);
        if (stop)
            break;
    }
    return leftIn;
}

void Engine::State::returnSharedTo(const QString &database, RunSummary &summary)
{
    if (database.isEmpty())
        return;
    try {
        if (shared->currentDatabase().compare(database, Qt::CaseInsensitive) != 0) {
            const QString use = tsql::useStatement(database);
            const RunRecorder::Scope scope(sharedRecorder, Kind::Own, use, database);
            shared->execSql(use);
        }
    } catch (const Error &e) {
        // The failure that stopped the run (or the count of failures) is the
        // one to report; this one is in the log.
        if (!summary.cancelled && summary.failed == 0) {
            summary.failureError = std::current_exception();
            summary.firstError = e.message();
        }
    }
}

RunSummary Engine::run(RunObserver &observer)
{
    State &state = *m_state;
    const Plan &plan = state.plan;
    Gathering gathering(observer, int(plan.targets.size()));
    if (plan.targets.isEmpty())
        return gathering.summary;

    std::vector<std::unique_ptr<data::Connection>> own;
    std::vector<int> ownServer;
    state.prepare(own, ownServer);
    const bool sharedAlone = state.shared && own.empty();

    const auto takeIn = [&](Report &report) { gathering.takeIn(report); };
    const auto takeInReports = [&] {
        std::deque<Report> reports = state.takeReports();
        for (Report &report : reports)
            gathering.takeIn(report);
    };
    const std::function<bool()> cancelAsked = [&] {
        if (!state.cancelled && observer.cancelRequested())
            state.cancelAll();
        return state.cancelled.load();
    };

    state.working = int(own.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < own.size(); ++k)
        threads.emplace_back(
            [&state, server = ownServer[k], c = own[k].get()] { state.ownConnectionWork(server, *c); });

    // While the shared connection waits for the server, the others' rows
    // still reach the log as their batches end.
    QTimer rowsTimer;
    if (state.shared && !sharedAlone) {
        rowsTimer.setInterval(100);
        QObject::connect(&rowsTimer, &QTimer::timeout, [&] {
            std::deque<Report> rows = state.takeRows();
            for (Report &row : rows)
                observer.batchRecorded(row.row);
        });
        rowsTimer.start();
    }
    QString sharedLeftIn;
    if (state.shared)
        sharedLeftIn = state.runSharedLane(observer, sharedAlone, cancelAsked, takeIn, takeInReports);
    for (;;) {
        takeInReports();
        cancelAsked();
        std::unique_lock<std::mutex> lock(state.mutex);
        if (state.working == 0 && state.reports.empty())
            break;
        state.changed.wait_for(lock, std::chrono::milliseconds(15), [&] { return state.working == 0; });
    }
    for (std::thread &thread : threads)
        thread.join();
    rowsTimer.stop();
    takeInReports();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.connections.clear();
    }
    own.clear();

    RunSummary &summary = gathering.summary;
    summary.cancelled = state.cancelled;
    if (summary.cancelled && summary.firstError.isEmpty())
        summary.firstError = data::kCancelledMessage;
    // The shared connection ends where a run on it alone would have: in the
    // last database taken, or the one whose failure stopped the run. Alone,
    // where its last turn left it, not in a database whose turn was never run.
    if (sharedAlone) {
        state.returnSharedTo(sharedLeftIn, summary);
    } else if (state.shared) {
        const int where =
            summary.failureError && !plan.options.continueOnError ? gathering.failedIndex : gathering.lastTaken;
        if (where >= 0 && plan.targets.at(where).server == 0)
            state.returnSharedTo(plan.targets.at(where).database, summary);
    }
    return summary;
}

} // namespace yorsabat::run

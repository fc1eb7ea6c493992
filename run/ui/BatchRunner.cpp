#include "run/ui/BatchRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/TSql.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/OdbcBatch.h"
#include "data/Query.h"
#include "run/RunLog.h"
#include "run/BatchProgress.h"
#include "run/RunRecorder.h"
#include "run/ScriptBatches.h"
#include "run/SharedQuery.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace yorsabat::run {

namespace {

// Closes the progress window however the run ends.
class ProgressScope
{
public:
    explicit ProgressScope(BatchProgress &progress) : m_progress(progress) {}
    ~ProgressScope() { m_progress.end(); }
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    BatchProgress &m_progress;
};

int checkedCount(const CheckList &list)
{
    int checked = 0;
    for (int i = 0; i < list.count(); ++i)
        checked += list.isChecked(i) ? 1 : 0;
    return checked;
}

QStringList checkedNames(const CheckList &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        if (list.isChecked(i))
            names << list.itemText(i);
    return names;
}

bool isCancel(const Error &e)
{
    return e.sqlState() == u"HY008";
}

using Kind = RunRecorder::Kind;

const QString kLeftOpen = QStringLiteral("Betik açık bir işlem bıraktı; geri alındı.");
const QString kScriptEndedTransaction = QStringLiteral("İşlemi betik bitirdi");

// The tool's own bookkeeping around a turn (the transaction count, the
// rollback, XACT_ABORT): a Cancel that lands on it is answered by sending it
// once more, as the Cancel is meant for the user's work.
template <typename Send> auto evenIfCancelled(Send send)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return send();
        } catch (const Error &e) {
            if (!isCancel(e) || attempt > 0)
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

// Sends a batch of the editor's script that begins on `firstLine`: a line
// the server names in it becomes the script's line.
template <typename Send> void sendPlacedInScript(int firstLine, Send &&send)
{
    try {
        send();
    } catch (Error &e) {
        e.placeInScript(firstLine);
        throw;
    }
}

} // namespace

BatchRunner::BatchRunner(SharedQuery &query, const Controls &controls, Reports reports)
    : m_query(query)
    , m_controls(controls)
    , m_reports(std::move(reports))
{
}

void BatchRunner::setReports(Reports reports)
{
    m_reports = std::move(reports);
}

void BatchRunner::BitBtn1Click()
{
    CheckList &list = m_controls.list;
    m_cancelled = false;
    const int total = checkedCount(list);
    // A script whose GO lines cannot be read is refused before anything is
    // sent (a detailed report replaces it before it would run).
    if (total > 0 && m_options.splitAtGo && !m_controls.detailedBox.isChecked())
        splitScriptBatches(m_controls.editor.text());
    if (total > 0 && m_options.confirmBeforeStart && m_confirm && !m_confirm(confirmationQuestion(checkedNames(list)))) {
        m_cancelled = true;
        return;
    }
    m_controls.busy.on();

    int done = 0;
    int failed = 0;
    // Several connections take the editor's text as it is now; one reads it
    // afresh for every database.
    const QString text = m_controls.editor.text();
    if (total > 0 && runsInParallel(total, text)) {
        m_controls.progress.begin(total);
        ProgressScope scope(m_controls.progress);
        runParallel(text, done, failed);
    } else if (total > 0) {
        m_controls.progress.begin(total);
        ProgressScope scope(m_controls.progress);
        Session session = sharedSession();
        int number = 0;
        // The count is read again before every item.
        for (int i = 0; i < list.count(); ++i) {
            if (!list.isChecked(i))
                continue;
            if (m_controls.progress.cancelRequested()) {
                m_cancelled = true;
                break;
            }
            ++number;
            const QString name = list.itemText(i);
            m_controls.progress.databaseStarting(number, std::max(number, total), name);

            const TurnOutcome turn = runOneTurn(session, name, [this] { runTurnSteps(); });
            if (turn.kind == TurnOutcome::Kind::Cancelled
                || (turn.kind == TurnOutcome::Kind::Failed && !m_options.continueOnError))
                std::rethrow_exception(turn.error);
            if (turn.kind == TurnOutcome::Kind::Failed) {
                ++failed; // stays checked; the log holds why
            } else {
                m_controls.status.setText(m_query.currentDatabase());
                list.setChecked(i, false);
                ++done;
            }
            // A Cancel pressed while this turn ran counts once it has ended,
            // also after the last database: a report command waiting for the
            // run must learn that it was cancelled.
            if (m_controls.progress.cancelRequested()) {
                m_cancelled = true;
                break;
            }
        }
    }

    m_controls.busy.off();
    if (failed > 0) {
        if (m_showFailures)
            m_showFailures();
        throw Error(
            QStringLiteral("%1 veritabanı tamamlandı, %2 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü")
                .arg(done)
                .arg(failed));
    }
}

BatchRunner::Session BatchRunner::sharedSession()
{
    return Session{m_query, m_recorder, m_options, [this] { return m_controls.progress.cancelRequested(); }};
}

BatchRunner::TurnOutcome BatchRunner::runOneTurn(Session &session, const QString &name,
                                                 const std::function<void()> &steps)
{
    using K = TurnOutcome::Kind;
    try {
        runTurn(session, name, steps);
        return {};
    } catch (const Error &e) {
        return {isCancel(e) ? K::Cancelled : K::Failed, std::current_exception()};
    } catch (...) {
        // The run, and on a connection's own thread the program, go on.
        const Error error(unexpectedFailureText(std::current_exception()));
        try {
            if (session.recorder)
                session.recorder->noteFailure(name, error.message());
        } catch (...) {
        }
        return {K::Failed, std::make_exception_ptr(error)};
    }
}

void BatchRunner::runTurn(Session &session, const QString &name, const std::function<void()> &steps)
{
    RunRecorder *recorder = session.recorder;
    SharedQuery &query = session.query;
    const qsizetype failuresBefore = recorder ? recorder->failures() : 0;
    try {
        if (session.cancelBeforeEveryStatement)
            stopIfCancelled(session);
        {
            const QString use = tsql::useStatement(name);
            const RunRecorder::Scope scope(recorder, Kind::Own, use, name);
            query.execSql(use);
        }
        if (session.options.transactionPerDatabase)
            runInTransaction(session, steps);
        else
            runWithoutTransaction(session, steps);
    } catch (const Error &e) {
        // A failure no batch recorded (an empty text, a workbook not written,
        // a transaction left open) still gets its row.
        if (recorder && recorder->failures() == failuresBefore && !isCancel(e))
            recorder->noteFailure(query.currentDatabase(), e.message());
        throw;
    }
}

void BatchRunner::runWithoutTransaction(Session &session, const std::function<void()> &steps)
{
    try {
        steps();
    } catch (...) {
        rollBackOpenTransaction(session, false);
        throw;
    }
    if (openTransactions(session) > 0) {
        rollBackOpenTransaction(session, false);
        throw Error(kLeftOpen);
    }
}

void BatchRunner::runInTransaction(Session &session, const std::function<void()> &steps)
{
    try {
        if (session.cancelBeforeEveryStatement)
            stopIfCancelled(session);
        {
            const RunRecorder::Scope scope(session.recorder, Kind::Own, QStringLiteral("BEGIN TRANSACTION"));
            session.query.execSql(QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION"));
        }
        steps();
        if (session.cancelBeforeEveryStatement)
            stopIfCancelled(session);
        commitTurn(session);
    } catch (...) {
        rollBackOpenTransaction(session, true);
        throw;
    }
    restoreXactAbort(session);
}

void BatchRunner::commitTurn(Session &session)
{
    const int open = openTransactions(session);
    if (open == 0) {
        // The script's own COMMIT or ROLLBACK ended it: that is how the
        // server completed the turn.
        if (session.recorder)
            session.recorder->noteDone(session.query.currentDatabase(), kScriptEndedTransaction);
        return;
    }
    if (open > 1)
        throw Error(kLeftOpen);
    try {
        const RunRecorder::Scope scope(session.recorder, Kind::Own, QStringLiteral("COMMIT TRANSACTION"));
        session.query.execSql(QStringLiteral("COMMIT TRANSACTION"));
    } catch (const Error &e) {
        if (!isCancel(e))
            throw;
        // A Cancel that came as the COMMIT ended: the count says whether it
        // was made.
        int after = -1;
        try {
            after = openTransactions(session);
        } catch (const Error &) {
        }
        if (after != 0)
            throw;
    }
}

void BatchRunner::stopIfCancelled(Session &session)
{
    if (session.cancelRequested && session.cancelRequested())
        throw data::cancelledError();
}

int BatchRunner::openTransactions(Session &session)
{
    return evenIfCancelled([&session] {
        const RunRecorder::Scope scope(session.recorder, Kind::Own, QStringLiteral("SELECT @@TRANCOUNT"));
        return session.query.openTransactions();
    });
}

void BatchRunner::runTurnSteps()
{
    Session session = sharedSession();
    const bool detailed = m_controls.detailedBox.isChecked();
    if (detailed)
        runReport(m_reports.detailed);
    else
        runScript(session, m_controls.editor.text(), m_controls.summaryBox.isChecked());
    if (m_controls.summaryBox.isChecked())
        runReport(m_reports.summary);
    else if (detailed)
        runScript(session, m_controls.editor.text(), true); // by now the detailed report's query
}

void BatchRunner::rollBackOpenTransaction(Session &session, bool restoreXactAbortOff)
{
    try {
        if (openTransactions(session) > 0)
            evenIfCancelled([&session] {
                const RunRecorder::Scope scope(session.recorder, Kind::Labelled,
                                               QStringLiteral("ROLLBACK TRANSACTION"));
                session.query.execSql(QStringLiteral("ROLLBACK TRANSACTION"));
            });
    } catch (const Error &) {
        // The failure that ended the turn is the one to report; this one is in the log.
    }
    if (restoreXactAbortOff)
        restoreXactAbort(session);
}

void BatchRunner::restoreXactAbort(Session &session)
{
    // Sent on its own after the COMMIT or ROLLBACK, so that a Cancel
    // landing between them cannot leave it on for the user's next statement.
    try {
        evenIfCancelled([&session] {
            const RunRecorder::Scope scope(session.recorder, Kind::Own, QStringLiteral("SET XACT_ABORT OFF"));
            session.query.execSql(QStringLiteral("SET XACT_ABORT OFF"));
        });
    } catch (const Error &) {
        // In the log; the turn's outcome stands.
    }
}

void BatchRunner::runScript(Session &session, const QString &text, bool reportTurn)
{
    SharedQuery &query = session.query;
    // In a turn that produces a report an empty editor has nothing to add:
    // skipping it lets the report go on. Without a report the empty text is
    // refused by the data layer, which ends the run.
    if (reportTurn && text.trimmed().isEmpty())
        return;
    const RunRecorder::Scope whole(session.recorder, Kind::UserSql, text);
    const std::size_t scriptKey = RunRecorder::scriptKey(text);
    if (!session.options.splitAtGo) {
        const RunRecorder::ScriptPlace place(session.recorder, scriptKey, 1);
        if (session.cancelBeforeEveryStatement)
            stopIfCancelled(session);
        sendPlacedInScript(1, [&] {
            if (session.options.transactionPerDatabase)
                query.execSql(text);
            else
                runLastOfTurn(session, text);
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
            if (!first || session.cancelBeforeEveryStatement)
                stopIfCancelled(session);
            first = false;
            const RunRecorder::Scope scope(session.recorder, Kind::UserSql, batch.text);
            const RunRecorder::ScriptPlace place(session.recorder, scriptKey, batch.firstLine);
            const bool last = b + 1 == batches.size() && repeat + 1 == batch.repeat;
            sendPlacedInScript(batch.firstLine, [&] {
                if (last && !session.options.transactionPerDatabase)
                    runLastOfTurn(session, batch.text);
                else
                    query.execSql(batch.text);
            });
        }
    }
}

void BatchRunner::runLastOfTurn(Session &session, const QString &sql)
{
    try {
        session.query.execSql(sql);
    } catch (const Error &e) {
        if (!isCancel(e) || !session.query.lastRanToEnd())
            throw;
    }
}

void BatchRunner::runReport(const std::function<void()> &report)
{
    if (!report)
        throw Error(QStringLiteral("The report command is not available."));
    report();
}

bool BatchRunner::runsInParallel(int checked, const QString &text) const
{
    if (m_options.parallelConnections <= 1 || checked < 2)
        return false;
    // The per-database reports go through the shared report query and their
    // window, which one connection alone can drive: with a report box checked
    // the run stays sequential.
    if (m_controls.detailedBox.isChecked() || m_controls.summaryBox.isChecked())
        return false;
    // A text with nothing to send fails in every database as it always has.
    const bool nothingToSend = m_options.splitAtGo ? splitScriptBatches(text).isEmpty() : text.trimmed().isEmpty();
    return !nothingToSend && !m_query.connectionString().isEmpty();
}

namespace {

// The work of a parallel run, shared by the connections' threads and the
// user-interface thread, which alone touches the controls and the run log.
struct ParallelWork
{
    enum class Outcome { Done, Failed, Cancelled, NoLogin };

    struct Turn
    {
        int item = -1; // into `items`; -1 for a connection that could not log in
        Outcome outcome = Outcome::Done;
        std::exception_ptr error;
    };

    QList<std::pair<int, QString>> items; // list index and name of each checked database
    std::atomic<int> next{0};             // the next item to take
    std::atomic<bool> stop{false};        // no more databases are taken
    std::atomic<bool> cancelled{false};   // Cancel: every statement of every connection stops

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RunLogEntry> rows; // the extra connections' log rows, batch by batch
    std::deque<Turn> finished;    // turns of the extra connections, not yet taken in
    int working = 0;              // extra connections still working

    // The next database to do, or -1 when there is none or the run stops.
    int take()
    {
        if (stop)
            return -1;
        const int item = next++;
        return item < items.size() ? item : -1;
    }

    // A turn's rows are handed before the turn, so they are in the log when
    // its outcome is taken in.
    void handRow(RunLogEntry row)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            rows.push_back(std::move(row));
        }
        changed.notify_all();
    }

    void hand(Turn turn)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(std::move(turn));
        }
        changed.notify_all();
    }

    std::deque<RunLogEntry> takeRows()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(rows, {});
    }
};

ParallelWork::Outcome parallelOutcome(BatchRunner::TurnOutcome::Kind kind)
{
    switch (kind) {
    case BatchRunner::TurnOutcome::Kind::Done:
        return ParallelWork::Outcome::Done;
    case BatchRunner::TurnOutcome::Kind::Failed:
        return ParallelWork::Outcome::Failed;
    case BatchRunner::TurnOutcome::Kind::Cancelled:
        break;
    }
    return ParallelWork::Outcome::Cancelled;
}

RunLogEntry noLoginRow(const QString &error)
{
    RunLogEntry entry;
    entry.started = QDateTime::currentDateTime();
    entry.what = QStringLiteral("Paralel bağlantı");
    entry.outcome = RunLogEntry::Outcome::Failed;
    entry.error = error;
    return entry;
}

} // namespace

void BatchRunner::runParallel(const QString &text, int &done, int &failed)
{
    CheckList &list = m_controls.list;
    BatchProgress &progress = m_controls.progress;
    ParallelWork work;
    for (int i = 0; i < list.count(); ++i)
        if (list.isChecked(i))
            work.items.append({i, list.itemText(i)});
    const int total = int(work.items.size());
    const int extraCount = std::min(m_options.parallelConnections, total) - 1;
    const RunOptions options = m_options;

    // The extra connections: same login, each on a thread of its own, which
    // alone calls it until the thread ends; Cancel reaches them from here.
    std::vector<std::unique_ptr<data::Connection>> extras;
    for (int k = 0; k < extraCount; ++k) {
        extras.push_back(std::make_unique<data::Connection>());
        extras.back()->setConnectionString(m_query.connectionString());
    }
    const auto connectionWork = [&work, &text, &options](data::Connection &connection) {
        // However this thread ends, the user-interface thread learns it.
        struct Ended
        {
            ParallelWork &work;
            ~Ended()
            {
                {
                    std::lock_guard<std::mutex> lock(work.mutex);
                    --work.working;
                }
                work.changed.notify_all();
            }
        } ended{work};
        try {
            RunRecorder recorder([&work](RunLogEntry &&entry) { work.handRow(std::move(entry)); });
            connection.setBatchObserver([&recorder](const data::BatchRecord &record) { recorder.record(record); });
            data::Query query(connection, QStringLiteral("ADOQuery1"));
            ServerSharedQuery shared(query, connection);
            Session session{shared, &recorder, options, [&work] { return work.cancelled.load(); }, true};
            bool loggedIn = true;
            try {
                connection.open();
            } catch (...) {
                loggedIn = false;
                bool cancelled = false;
                QString why;
                try {
                    throw;
                } catch (const Error &e) {
                    cancelled = isCancel(e);
                    why = e.message();
                } catch (...) {
                    why = unexpectedFailureText(std::current_exception());
                }
                if (!cancelled) {
                    work.handRow(noLoginRow(why));
                    ParallelWork::Turn turn;
                    turn.outcome = ParallelWork::Outcome::NoLogin;
                    work.hand(std::move(turn));
                }
            }
            for (int item = loggedIn ? work.take() : -1; item >= 0; item = work.take()) {
                const TurnOutcome outcome =
                    runOneTurn(session, work.items.at(item).second, [&] { runScript(session, text, false); });
                ParallelWork::Turn turn;
                turn.item = item;
                turn.outcome = parallelOutcome(outcome.kind);
                turn.error = outcome.error;
                if (turn.outcome == ParallelWork::Outcome::Cancelled
                    || (turn.outcome == ParallelWork::Outcome::Failed && !options.continueOnError))
                    work.stop = true;
                work.hand(std::move(turn));
            }
        } catch (...) {
            // Only handing a turn over can get here (no memory left): the
            // database stays checked, and the run goes on without this thread.
            work.stop = true;
        }
        connection.setBatchObserver({});
        try {
            connection.close();
        } catch (...) {
        }
    };
    work.working = extraCount;
    std::vector<std::thread> threads;
    for (auto &connection : extras)
        threads.emplace_back([&connectionWork, c = connection.get()] { connectionWork(*c); });

    int ended = 0; // turns over, whatever their outcome
    std::exception_ptr firstFailure, firstCancel;
    int failedItem = -1;
    const auto takeInRows = [&] {
        std::deque<RunLogEntry> rows = work.takeRows();
        if (m_recorder)
            for (RunLogEntry &row : rows)
                m_recorder->append(std::move(row));
    };
    const auto takeIn = [&](const ParallelWork::Turn &turn) {
        if (turn.item < 0)
            return;
        ++ended;
        switch (turn.outcome) {
        case ParallelWork::Outcome::Done:
            list.setChecked(work.items.at(turn.item).first, false);
            ++done;
            break;
        case ParallelWork::Outcome::Failed:
            ++failed; // stays checked; the log holds why
            if (!firstFailure) {
                firstFailure = turn.error;
                failedItem = turn.item;
            }
            break;
        case ParallelWork::Outcome::Cancelled:
        case ParallelWork::Outcome::NoLogin:
            if (!firstCancel)
                firstCancel = turn.error;
            break;
        }
        progress.databaseStarting(std::min(ended + 1, total), total, work.items.at(turn.item).second);
    };
    const auto takeInFinished = [&] {
        // The rows first: a turn's rows were handed before the turn.
        takeInRows();
        for (;;) {
            ParallelWork::Turn turn;
            {
                std::lock_guard<std::mutex> lock(work.mutex);
                if (work.finished.empty())
                    return;
                turn = std::move(work.finished.front());
                work.finished.pop_front();
            }
            takeIn(turn);
        }
    };
    // While the shared connection waits for the server, the others' rows
    // still reach the log as their batches end.
    QTimer rowsTimer;
    rowsTimer.setInterval(100);
    QObject::connect(&rowsTimer, &QTimer::timeout, takeInRows);
    rowsTimer.start();
    const auto cancelAll = [&] {
        work.cancelled = true;
        work.stop = true;
        for (auto &connection : extras)
            connection->cancel();
    };
    const auto cancelAsked = [&] {
        if (!work.cancelled && progress.cancelRequested())
            cancelAll();
        return work.cancelled.load();
    };

    // The shared connection takes its share here, the window staying live
    // while it waits, and takes in the other connections' turns in between.
    Session session = sharedSession();
    session.cancelRequested = cancelAsked;
    session.cancelBeforeEveryStatement = true;
    while (!cancelAsked()) {
        const int item = work.take();
        if (item < 0)
            break;
        const TurnOutcome outcome =
            runOneTurn(session, work.items.at(item).second, [&] { runScript(session, text, false); });
        ParallelWork::Turn turn;
        turn.item = item;
        turn.outcome = parallelOutcome(outcome.kind);
        turn.error = outcome.error;
        if (turn.outcome == ParallelWork::Outcome::Cancelled)
            cancelAll();
        else if (turn.outcome == ParallelWork::Outcome::Failed && !options.continueOnError)
            work.stop = true;
        takeInRows();
        takeIn(turn);
        takeInFinished();
    }
    for (;;) {
        takeInFinished();
        cancelAsked();
        std::unique_lock<std::mutex> lock(work.mutex);
        if (work.working == 0 && work.finished.empty() && work.rows.empty())
            break;
        work.changed.wait_for(lock, std::chrono::milliseconds(15),
                              [&] { return !work.finished.empty() || !work.rows.empty() || work.working == 0; });
    }
    for (std::thread &thread : threads)
        thread.join();
    rowsTimer.stop();
    takeInFinished();
    extras.clear();
    if (work.cancelled)
        m_cancelled = true;

    // The shared connection ends where a sequential run would have: in the
    // last database, or the one whose failure stopped the run.
    const bool stopped = work.cancelled || (firstFailure && !options.continueOnError);
    const int last = std::min(int(work.next.load()), total) - 1;
    const int where = firstFailure && !options.continueOnError ? failedItem : last;
    if (where >= 0) {
        const QString name = work.items.at(where).second;
        try {
            if (m_query.currentDatabase().compare(name, Qt::CaseInsensitive) != 0) {
                const QString use = tsql::useStatement(name);
                const RunRecorder::Scope scope(m_recorder, Kind::Own, use, name);
                m_query.execSql(use);
            }
        } catch (const Error &) {
            if (!stopped && failed == 0)
                throw;
            // The failure that stopped the run (or the count of failures) is
            // the one to report; this one is in the log.
        }
        if (done > 0)
            m_controls.status.setText(m_query.currentDatabase());
    }
    if (firstCancel && work.cancelled)
        std::rethrow_exception(firstCancel);
    if (firstFailure && !options.continueOnError)
        std::rethrow_exception(firstFailure);
}

} // namespace yorsabat::run

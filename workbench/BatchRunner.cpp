#include "workbench/BatchRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/TSql.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "data/OdbcBatch.h"
#include "data/Query.h"
#include "workbench/RunLog.h"
#include "workbench/BatchProgress.h"
#include "workbench/RunRecorder.h"
#include "workbench/ScriptBatches.h"
#include "workbench/SharedQuery.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace yorsabat::workbench {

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

            bool turnFailed = false;
            const auto steps = [this] { runTurnSteps(); };
            if (!m_options.continueOnError) {
                runTurn(session, name, steps);
            } else {
                try {
                    runTurn(session, name, steps);
                } catch (const Error &e) {
                    if (isCancel(e))
                        throw;
                    ++failed; // stays checked; the log holds why
                    turnFailed = true;
                }
            }
            if (!turnFailed) {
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

void BatchRunner::runTurn(Session &session, const QString &name, const std::function<void()> &steps)
{
    RunRecorder *recorder = session.recorder;
    SharedQuery &query = session.query;
    const qsizetype failuresBefore = recorder ? recorder->failures() : 0;
    try {
        {
            const QString use = tsql::useStatement(name);
            const RunRecorder::Scope scope(recorder, Kind::Own, use, name);
            query.execSql(use);
        }
        if (!session.options.transactionPerDatabase) {
            steps();
            return;
        }
        try {
            {
                const RunRecorder::Scope scope(recorder, Kind::Own, QStringLiteral("BEGIN TRANSACTION"));
                query.execSql(QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION"));
            }
            steps();
            const RunRecorder::Scope scope(recorder, Kind::Own, QStringLiteral("COMMIT TRANSACTION"));
            runLastOfTurn(session, QStringLiteral("COMMIT TRANSACTION; SET XACT_ABORT OFF"));
        } catch (const Error &) {
            rollBackOpenTransaction(session);
            throw;
        }
    } catch (const Error &e) {
        // A failure no batch recorded (an empty text, a workbook not written)
        // still gets its row.
        if (recorder && recorder->failures() == failuresBefore && !isCancel(e))
            recorder->noteFailure(query.currentDatabase(), e.message());
        throw;
    }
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

void BatchRunner::rollBackOpenTransaction(Session &session)
{
    RunRecorder *recorder = session.recorder;
    try {
        int open = 0;
        {
            const RunRecorder::Scope scope(recorder, Kind::Own, QStringLiteral("SELECT @@TRANCOUNT"));
            open = session.query.openTransactions();
        }
        if (open > 0) {
            const RunRecorder::Scope scope(recorder, Kind::Labelled, QStringLiteral("ROLLBACK TRANSACTION"));
            session.query.execSql(QStringLiteral("ROLLBACK TRANSACTION"));
        }
        const RunRecorder::Scope scope(recorder, Kind::Own, QStringLiteral("SET XACT_ABORT OFF"));
        session.query.execSql(QStringLiteral("SET XACT_ABORT OFF"));
    } catch (const Error &) {
        // The failure that ended the turn is the one to report; this one is in the log.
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
            if (!first && session.cancelRequested())
                throw server::cancelledError();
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
        if (!session.finishedTurnStands || !isCancel(e) || !session.query.lastRanToEnd())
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
        std::vector<RunLogEntry> rows; // what the turn sent, for the run log
    };

    QList<std::pair<int, QString>> items; // list index and name of each checked database
    std::atomic<int> next{0};             // the next item to take
    std::atomic<bool> stop{false};        // no more databases are taken
    std::atomic<bool> cancelled{false};   // Cancel: scripts stop between batches too

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Turn> finished; // turns of the extra connections, not yet taken in
    int working = 0;           // extra connections still working

    // The next database to do, or -1 when there is none or the run stops.
    int take()
    {
        if (stop)
            return -1;
        const int item = next++;
        return item < items.size() ? item : -1;
    }

    void hand(Turn turn)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(std::move(turn));
        }
        changed.notify_all();
    }
};

ParallelWork::Outcome outcomeOf(const Error &e)
{
    return isCancel(e) ? ParallelWork::Outcome::Cancelled : ParallelWork::Outcome::Failed;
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
    std::vector<std::unique_ptr<server::Connection>> extras;
    for (int k = 0; k < extraCount; ++k) {
        extras.push_back(std::make_unique<server::Connection>());
        extras.back()->setConnectionString(m_query.connectionString());
    }
    const auto connectionWork = [&work, &text, &options](server::Connection &connection) {
        std::vector<RunLogEntry> rows;
        RunRecorder recorder([&rows](RunLogEntry &&entry) { rows.push_back(std::move(entry)); });
        connection.setBatchObserver([&recorder](const server::BatchRecord &record) { recorder.record(record); });
        {
            server::Query query(connection, QStringLiteral("ADOQuery1"));
            ServerSharedQuery shared(query, connection);
            Session session{shared, &recorder, options, [&work] { return work.cancelled.load(); }, true};
            bool loggedIn = true;
            try {
                connection.open();
            } catch (const Error &e) {
                loggedIn = false;
                if (!isCancel(e)) {
                    RunLogEntry entry;
                    entry.started = QDateTime::currentDateTime();
                    entry.what = QStringLiteral("Paralel bağlantı");
                    entry.outcome = RunLogEntry::Outcome::Failed;
                    entry.error = e.message();
                    ParallelWork::Turn turn;
                    turn.outcome = ParallelWork::Outcome::NoLogin;
                    turn.rows.push_back(std::move(entry));
                    work.hand(std::move(turn));
                }
            }
            for (int item = loggedIn ? work.take() : -1; item >= 0; item = work.take()) {
                ParallelWork::Turn turn;
                turn.item = item;
                try {
                    runTurn(session, work.items.at(item).second, [&] { runScript(session, text, false); });
                } catch (const Error &e) {
                    turn.outcome = outcomeOf(e);
                    turn.error = std::current_exception();
                    if (turn.outcome == ParallelWork::Outcome::Cancelled || !options.continueOnError)
                        work.stop = true;
                }
                turn.rows = std::exchange(rows, {});
                work.hand(std::move(turn));
            }
        }
        connection.setBatchObserver({});
        connection.close();
        {
            std::lock_guard<std::mutex> lock(work.mutex);
            --work.working;
        }
        work.changed.notify_all();
    };
    work.working = extraCount;
    std::vector<std::thread> threads;
    for (auto &connection : extras)
        threads.emplace_back([&connectionWork, c = connection.get()] { connectionWork(*c); });

    int ended = 0; // turns over, whatever their outcome
    std::exception_ptr firstFailure, firstCancel;
    int failedItem = -1;
    const auto takeIn = [&](ParallelWork::Turn &turn) {
        if (m_recorder)
            for (RunLogEntry &row : turn.rows)
                m_recorder->append(std::move(row));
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
    session.finishedTurnStands = true;
    while (!cancelAsked()) {
        const int item = work.take();
        if (item < 0)
            break;
        ParallelWork::Turn turn;
        turn.item = item;
        try {
            runTurn(session, work.items.at(item).second, [&] { runScript(session, text, false); });
        } catch (const Error &e) {
            turn.outcome = outcomeOf(e);
            turn.error = std::current_exception();
            if (turn.outcome == ParallelWork::Outcome::Cancelled)
                cancelAll();
            else if (!options.continueOnError)
                work.stop = true;
        }
        takeIn(turn);
        takeInFinished();
    }
    for (;;) {
        takeInFinished();
        cancelAsked();
        std::unique_lock<std::mutex> lock(work.mutex);
        if (work.working == 0 && work.finished.empty())
            break;
        work.changed.wait_for(lock, std::chrono::milliseconds(15), [&] { return !work.finished.empty() || work.working == 0; });
    }
    for (std::thread &thread : threads)
        thread.join();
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

} // namespace yorsabat::workbench

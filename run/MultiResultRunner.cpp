/*
 * Runs one read query in every checked database of a list and gathers the rows into one combined
 * result. It builds an engine plan with one target per checked item, all on server 0, and has each
 * turn open the text as rows. The runner's own query is handed to the engine as the shared
 * connection, so the engine works it on the calling thread. ReadObserver turns the engine's
 * callbacks into progress steps, combined-result rows, run log rows and the summary's counts.
 * Afterwards the connection is sent back to the database it had before.
 */
#include "run/MultiResultRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/TSql.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "run/BatchProgress.h"
#include "run/CombinedResult.h"
#include "run/Engine.h"
#include "run/SharedQuery.h"
#include "run/RunLog.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace yorsabat::run {

namespace {

// Joins every non-empty server message of the batch, whatever its kind, one per line. An empty
// message list gives an empty string.
QString messagesText(const data::BatchRecord &record)
{
    QStringList lines;
    for (const data::ServerMessage &m : record.messages)
        if (!m.text.isEmpty())
            lines.append(m.text);
    return lines.join(u'\n');
}

} // namespace

MultiResultRunner::MultiResultRunner(data::Connection &connection, CombinedResult &result)
    : m_connection(connection)
    , m_result(result)
{
}

namespace {

// One database's row of the log for each read, and the combined result fed.
class ReadObserver : public RunObserver
{
public:
    ReadObserver(const Plan &plan, const data::Query &query, CombinedResult &result, BatchProgress *progress,
                 RunLog *log, const QString &sqlText, MultiResultRunner::Summary &summary,
                 const std::function<void(const MultiResultRunner::Summary &)> &databaseDone)
        : m_plan(plan)
        , m_query(query)
        , m_result(result)
        , m_progress(progress)
        , m_log(log)
        , m_what(RunLog::firstLine(sqlText))
        , m_summary(summary)
        , m_databaseDone(databaseDone)
    {
    }

    // With no progress window, nothing can cancel the run.
    bool cancelRequested() override { return m_progress && m_progress->cancelRequested(); }
    // The start time and clock taken here become the log row's start and duration in turnEnded.
    void turnStarting(int index, int number, int total) override
    {
        m_started = QDateTime::currentDateTime();
        m_clock.start();
        if (m_progress)
            m_progress->databaseStarting(number, total, m_plan.targets.at(index).database);
    }
    void rowsRead(int index, std::unique_ptr<data::ResultSet> rows) override
    {
        // Columns unlike the first database's fail this database's turn.
        const QString failure = m_result.add(m_plan.targets.at(index).database, std::move(rows));
        // The engine turns this Error into a Failed turn. With continueOnError set, the run then
        // goes on with the next database.
        if (!failure.isEmpty())
            throw Error(failure);
    }
    void turnEnded(int index, const TurnOutcome &outcome) override
    {
        const QString name = m_plan.targets.at(index).database;
        RunLogEntry entry;
        entry.started = m_started;
        entry.database = name;
        entry.what = m_what;
        entry.durationMs = m_clock.elapsed();
        // The counts and messages are those of the last batch the runner's query sent. They are
        // read before the outcome is sorted.
        entry.rowsAffected = m_query.lastBatch().rowsAffected();
        entry.messages = messagesText(m_query.lastBatch());
        // Any kind other than Cancelled or Failed falls to the default branch and adds to done.
        switch (outcome.kind) {
        case TurnOutcome::Kind::Cancelled:
            entry.outcome = RunLogEntry::Outcome::Cancelled;
            entry.error = outcome.error;
            m_summary.cancelled = true;
            break;
        case TurnOutcome::Kind::Failed:
            entry.outcome = RunLogEntry::Outcome::Failed;
            entry.error = outcome.error;
            ++m_summary.failed;
            m_summary.errors.append(QStringLiteral("%1: %2").arg(name, outcome.error));
            break;
        default:
            ++m_summary.done;
            break;
        }
        if (m_log)
            m_log->append(entry);
        if (m_databaseDone)
            m_databaseDone(m_summary);
    }

private:
    const Plan &m_plan;
    const data::Query &m_query;
    CombinedResult &m_result;
    BatchProgress *m_progress;
    RunLog *m_log;
    QString m_what;
    MultiResultRunner::Summary &m_summary;
    // A reference to the runner's own member, which outlives the observer because the observer
    // lives only inside run().
    const std::function<void(const MultiResultRunner::Summary &)> &m_databaseDone;
    QDateTime m_started;
    QElapsedTimer m_clock;
};

} // namespace

MultiResultRunner::Summary MultiResultRunner::run(const CheckList &list, const QString &sqlText)
{
    Summary summary;
    m_result.clear();
    // Refused before anything is sent, as "Open" refuses it.
    if (sqlText.trimmed().isEmpty())
        throw Error(QStringLiteral("MultiResult: CommandText is empty"));
    // Opened before the plan is built. A failure to open propagates out of run() as the header
    // states.
    m_connection.open();
    // Taken before the engine's USE statements move the connection, so the database can be
    // restored below.
    const QString before = m_connection.defaultDatabase();
    data::Query query(m_connection, QStringLiteral("MultiResult"));
    ServerSharedQuery shared(query, m_connection);

    // A read: whatever fails, the other databases are read; nothing of the
    // text is split or wrapped in a transaction.
    Plan plan;
    // The list order is kept, so rows are combined and logged in the order the items appear.
    for (int i = 0; i < list.count(); ++i)
        if (list.isChecked(i))
            plan.targets << Target{0, list.itemText(i)};
    plan.options.continueOnError = true;
    plan.options.splitAtGo = false;
    plan.text = sqlText;
    plan.steps = [&sqlText](Turn &turn) { turn.openRows(sqlText); };
    // With no checked items, the progress window is neither begun nor ended. The engine runs an
    // empty target list.
    const int total = int(plan.targets.size());
    if (m_progress && total > 0)
        m_progress->begin(total);
    {
        // The inner block ends the engine and the observer before query.close(), so neither can
        // reach the query once it is closed. A null recorder means the engine writes no log rows
        // of its own; the rows come from ReadObserver only.
        Engine engine(plan);
        engine.setSharedQuery(&shared, nullptr);
        ReadObserver observer(plan, query, m_result, m_progress, m_log, sqlText, summary, m_databaseDone);
        const RunSummary ran = engine.run(observer);
        summary.cancelled = summary.cancelled || ran.cancelled;
    }
    query.close();
    if (m_progress && total > 0)
        m_progress->end();

    // Back where the user was: a later "Open" or "ExecSQL" runs in the same
    // database as before this read.
    query.setDatabase({});
    // The comparison ignores case. For example, with "Sales" current before the run and "hr"
    // current after it, a USE of Sales is sent. A failing USE becomes an errors line naming that
    // database; it does not add to failed.
    if (!before.isEmpty() && m_connection.defaultDatabase().compare(before, Qt::CaseInsensitive) != 0) {
        try {
            query.setSql(tsql::useStatement(before));
            query.execSql();
        } catch (const Error &e) {
            summary.errors.append(QStringLiteral("%1: %2").arg(before, e.message()));
        }
    }
    return summary;
}

} // namespace yorsabat::run

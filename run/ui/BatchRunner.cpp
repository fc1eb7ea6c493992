#include "run/ui/BatchRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "run/BatchProgress.h"
#include "run/RunRecorder.h"
#include "run/ScriptBatches.h"
#include "run/SharedQuery.h"

#include <algorithm>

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

QStringList checkedNames(const CheckList &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        if (list.isChecked(i))
            names << list.itemText(i);
    return names;
}

// The window's side of a run: the check list, the status line and the
// progress window follow the outcomes; the other connections' log rows join
// the session's log.
class WindowObserver : public RunObserver
{
public:
    WindowObserver(const BatchRunner::Controls &controls, RunRecorder *recorder, const QList<int> &items,
                   const QStringList &names)
        : m_controls(controls), m_recorder(recorder), m_items(items), m_names(names)
    {
    }

    bool cancelRequested() override { return m_controls.progress.cancelRequested(); }
    void turnStarting(int index, int number, int total) override
    {
        m_controls.progress.databaseStarting(number, total, m_names.at(index));
    }
    void turnEnded(int index, const TurnOutcome &outcome) override
    {
        if (!outcome.completed())
            return; // stays checked; the log holds why
        m_controls.status.setText(outcome.endedIn);
        m_controls.list.setChecked(m_items.at(index), false);
    }
    void batchRecorded(const RunLogEntry &row) override
    {
        if (m_recorder)
            m_recorder->append(row);
    }

private:
    const BatchRunner::Controls &m_controls;
    RunRecorder *m_recorder;
    const QList<int> &m_items;
    const QStringList &m_names;
};

} // namespace

BatchRunner::BatchRunner(SharedQuery &query, const Controls &controls, Reports reports)
    : m_query(query), m_controls(controls), m_reports(std::move(reports))
{
}

void BatchRunner::setReports(Reports reports) { m_reports = std::move(reports); }

void BatchRunner::run()
{
    CheckList &list = m_controls.list;
    m_cancelled = false;
    QList<int> items;
    QStringList names;
    Plan plan;
    for (int i = 0; i < list.count(); ++i) {
        if (!list.isChecked(i))
            continue;
        items << i;
        names << list.itemText(i);
        plan.targets << Target{0, names.last()};
    }
    const int total = int(items.size());
    // A script whose GO lines cannot be read is refused before anything is
    // sent (a detailed report replaces it before it would run).
    if (total > 0 && m_options.splitAtGo && !m_controls.detailedBox.isChecked())
        splitScriptBatches(m_controls.editor.text());
    if (total > 0 && m_options.confirmBeforeStart && m_confirm
        && !m_confirm(confirmationQuestion(checkedNames(list)))) {
        m_cancelled = true;
        return;
    }
    // On an error the busy cursor stays until the periodic reset.
    m_controls.busy.on();
    if (total == 0) {
        m_controls.busy.off();
        return;
    }

    plan.options = m_options;
    // Several connections take the editor's text as it is now; one reads it
    // afresh for every database.
    plan.text = m_controls.editor.text();
    if (!runsInParallel(total, plan.text))
        plan.options.parallelConnections = 1;
    if (plan.options.parallelConnections == 1)
        plan.steps = [this](Turn &turn) { runTurnSteps(turn); };
    if (!m_query.connectionString().isEmpty())
        plan.servers << ServerLogin{QString(), m_query.connectionString()};

    Engine engine(std::move(plan));
    engine.setSharedQuery(&m_query, m_recorder);
    WindowObserver observer(m_controls, m_recorder, items, names);
    m_controls.progress.begin(total);
    RunSummary summary;
    {
        ProgressScope scope(m_controls.progress);
        summary = engine.run(observer);
    }
    m_cancelled = summary.cancelled;
    if (summary.cancelled && summary.cancelError)
        std::rethrow_exception(summary.cancelError);
    if (summary.failureError && (!m_options.continueOnError || summary.failed == 0))
        std::rethrow_exception(summary.failureError);
    m_controls.busy.off();
    if (summary.failed > 0) {
        if (m_showFailures)
            m_showFailures();
        throw Error(
            QStringLiteral("%1 veritabanı tamamlandı, %2 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü")
                .arg(summary.done)
                .arg(summary.failed));
    }
}

void BatchRunner::runTurnSteps(Turn &turn)
{
    const bool detailed = m_controls.detailedBox.isChecked();
    if (detailed)
        runReport(m_reports.detailed);
    else
        turn.runScript(m_controls.editor.text(), m_controls.summaryBox.isChecked());
    if (m_controls.summaryBox.isChecked())
        runReport(m_reports.summary);
    else if (detailed)
        turn.runScript(m_controls.editor.text(), true); // by now the detailed report's query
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

} // namespace yorsabat::run

#include "workbench/BatchRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/TSql.h"
#include "data/OdbcBatch.h"
#include "workbench/BatchProgress.h"
#include "workbench/RunRecorder.h"
#include "workbench/ScriptBatches.h"
#include "workbench/SharedQuery.h"

#include <algorithm>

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
    if (total > 0) {
        m_controls.progress.begin(total);
        ProgressScope scope(m_controls.progress);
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
            if (!m_options.continueOnError) {
                runTurn(name);
            } else {
                try {
                    runTurn(name);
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
        throw Error(QStringLiteral("%1 veritabanı tamamlandı, %2 veritabanında hata.").arg(done).arg(failed));
    }
}

void BatchRunner::runTurn(const QString &name)
{
    const qsizetype failuresBefore = m_recorder ? m_recorder->failures() : 0;
    try {
        {
            const QString use = tsql::useStatement(name);
            const RunRecorder::Scope scope(m_recorder, Kind::Own, use, name);
            m_query.execSql(use);
        }
        if (!m_options.transactionPerDatabase) {
            runTurnSteps();
            return;
        }
        try {
            {
                const RunRecorder::Scope scope(m_recorder, Kind::Own, QStringLiteral("BEGIN TRANSACTION"));
                m_query.execSql(QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION"));
            }
            runTurnSteps();
            const RunRecorder::Scope scope(m_recorder, Kind::Own, QStringLiteral("COMMIT TRANSACTION"));
            m_query.execSql(QStringLiteral("COMMIT TRANSACTION; SET XACT_ABORT OFF"));
        } catch (const Error &) {
            rollBackOpenTransaction();
            throw;
        }
    } catch (const Error &e) {
        // A failure no batch recorded (an empty text, a workbook not written)
        // still gets its row.
        if (m_recorder && m_recorder->failures() == failuresBefore && !isCancel(e))
            m_recorder->noteFailure(m_query.currentDatabase(), e.message());
        throw;
    }
}

void BatchRunner::runTurnSteps()
{
    const bool detailed = m_controls.detailedBox.isChecked();
    if (detailed)
        runReport(m_reports.detailed);
    else
        runEditorText(m_controls.summaryBox.isChecked());
    if (m_controls.summaryBox.isChecked())
        runReport(m_reports.summary);
    else if (detailed)
        runEditorText(true); // by now the detailed report's query
}

void BatchRunner::rollBackOpenTransaction()
{
    try {
        int open = 0;
        {
            const RunRecorder::Scope scope(m_recorder, Kind::Own, QStringLiteral("SELECT @@TRANCOUNT"));
            open = m_query.openTransactions();
        }
        if (open > 0) {
            const RunRecorder::Scope scope(m_recorder, Kind::Labelled, QStringLiteral("ROLLBACK TRANSACTION"));
            m_query.execSql(QStringLiteral("ROLLBACK TRANSACTION"));
        }
        const RunRecorder::Scope scope(m_recorder, Kind::Own, QStringLiteral("SET XACT_ABORT OFF"));
        m_query.execSql(QStringLiteral("SET XACT_ABORT OFF"));
    } catch (const Error &) {
        // The failure that ended the turn is the one to report; this one is in the log.
    }
}

void BatchRunner::runEditorText(bool reportTurn)
{
    const QString text = m_controls.editor.text();
    // In a turn that produces a report an empty editor has nothing to add:
    // skipping it lets the report go on. Without a report the empty text is
    // refused by the data layer, which ends the run.
    if (reportTurn && text.trimmed().isEmpty())
        return;
    const RunRecorder::Scope whole(m_recorder, Kind::UserSql, text);
    if (!m_options.splitAtGo) {
        m_query.execSql(text);
        return;
    }
    const QList<ScriptBatch> batches = splitScriptBatches(text);
    if (batches.isEmpty()) {
        // GO lines only: nothing to send; beside a report that is no error,
        // without one it is refused as an empty text is.
        if (reportTurn)
            return;
        m_query.execSql(text.trimmed().isEmpty() ? text : QString());
        return;
    }
    bool first = true;
    for (const ScriptBatch &batch : batches) {
        for (int repeat = 0; repeat < batch.repeat; ++repeat) {
            // Cancel between batches stops the script as it would stop a statement.
            if (!first && m_controls.progress.cancelRequested())
                throw server::cancelledError();
            first = false;
            const RunRecorder::Scope scope(m_recorder, Kind::UserSql, batch.text);
            m_query.execSql(batch.text);
        }
    }
}

void BatchRunner::runReport(const std::function<void()> &report)
{
    if (!report)
        throw Error(QStringLiteral("The report command is not available."));
    report();
}

} // namespace yorsabat::workbench

#pragma once

#include "run/Engine.h"
#include "run/RunOptions.h"

#include <QString>

#include <functional>

namespace yorsabat {
class BusyCursor;
class CheckList;
class Editor;
class StatusLine;
class Toggle;
}

namespace yorsabat::run {

class BatchProgress;
class RunRecorder;
class SharedQuery;

// "Başlat": every checked database of the list in turn, switched to with a
// USE, then the editor's text and/or the per-database reports as the two
// report boxes say. A database's check mark is cleared once its turn is
// complete, so the list records the progress: after an error or a Cancel the
// databases not yet done stay checked and the next run resumes with them.
// Cancel is taken between databases: pressed during a turn, it stops the run
// once that turn has ended; a turn whose work the server completed counts as
// done even when the Cancel reached its last statement. In a turn with a
// report, an empty or blank editor text is skipped rather than refused.
//
// The run options steer it: GO lines split the editor's text into batches
// sent one after another; with continue-on-error a failing database stays
// checked and the run goes on, ending with the count of failures as its
// error; with one transaction per database a failing database keeps none of
// the turn, and @@TRANCOUNT decides the commit: a script that ended the
// transaction itself completes its turn, one that left another open fails
// it, rolled back. With or without that option no transaction a script left
// open reaches the next database. The run can ask before it starts.
class BatchRunner
{
public:
    struct Controls
    {
        CheckList &list;      // CheckListBox1
        Toggle &detailedBox;  // CheckBox2
        Toggle &summaryBox;   // CheckBox3
        Editor &editor;       // Memo1
        StatusLine &status;   // StatusBar1
        BusyCursor &busy;
        BatchProgress &progress;
    };

    // The report commands, each producing its report in the current database.
    struct Reports
    {
        std::function<void()> detailed; // "Demirbaş Detaylı"
        std::function<void()> summary;  // the summary report
    };

    BatchRunner(SharedQuery &query, const Controls &controls, Reports reports = {});

    void setReports(Reports reports);

    void setOptions(const RunOptions &options) { m_options = options; }
    const RunOptions &options() const { return m_options; }
    // Where the batches sent go in the run log; null for none.
    void setRecorder(RunRecorder *recorder) { m_recorder = recorder; }
    // "Başlatmadan önce sor": asks the question, true to go on. A refused
    // run sends nothing and counts as cancelled.
    void setConfirmation(std::function<bool(const QString &question)> ask) { m_confirm = std::move(ask); }
    // Called when a run with continue-on-error ends with failed databases,
    // before the count of them is raised: the run log shows itself.
    void setFailuresShown(std::function<void()> show) { m_showFailures = std::move(show); }

    // Runs the editor's text (and the checked reports) in every checked
    // database.
    void run();

    // Whether the last run was stopped by Cancel.
    bool wasCancelled() const { return m_cancelled; }

private:
    // Whether this run goes over several connections, with the text read now.
    bool runsInParallel(int checked, const QString &text) const;
    // A turn's steps: the editor's text and the reports, as the boxes say
    // when the turn starts.
    void runTurnSteps(Turn &turn);
    void runReport(const std::function<void()> &report);

    SharedQuery &m_query;
    Controls m_controls;
    Reports m_reports;
    bool m_cancelled = false;
    RunOptions m_options;
    RunRecorder *m_recorder = nullptr;
    std::function<bool(const QString &)> m_confirm;
    std::function<void()> m_showFailures;
};

} // namespace yorsabat::run

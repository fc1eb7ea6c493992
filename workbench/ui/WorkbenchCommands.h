#pragma once

#include "run/ui/BatchProgressWindow.h"
#include "run/ui/BatchRunner.h"
#include "run/ui/PacedUpdates.h"
#include "workbench/CannedQueries.h"
#include "run/ui/MultiResultWindow.h"
#include "run/RunLog.h"
#include "run/ui/RunLogWindow.h"
#include "run/RunRecorder.h"
#include "run/ui/RunningStatementWindow.h"
#include "results/ResultEditor.h"
#include "workbench/ui/ScriptFileDialogs.h"
#include "workbench/ScriptFiles.h"
#include "run/SharedQuery.h"
#include "workbench/Statements.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace yorsabat {
class BusyCursor;
class CheckList;
class Editor;
class StatusLine;
class TextBox;
class Toggle;
}

namespace yorsabat::workbench {

using run::BatchProgressWindow;
using run::BatchRunner;
using run::PacedUpdates;
using run::PacedCheckList;
using run::PacedStatusLine;
using run::PacedBatchProgress;
using run::MultiResultWindow;
using run::RunLog;
using run::RunLogWindow;
using run::RunOptions;
using run::RunRecorder;
using run::RunningStatementWindow;
using run::ServerSharedQuery;
using results::ResultEditor;

// The workbench's commands as the main window holds them: script files,
// "ExecSQL" / "Open", the batch run and the inspection queries, over the
// window's controls, its connection and its shared query ADOQuery1.
class WorkbenchCommands
{
public:
    struct Controls
    {
        Editor &editor;      // Memo1
        StatusLine &status;  // StatusBar1
        BusyCursor &busy;
        CheckList &list;     // CheckListBox1
        Toggle &detailedBox; // CheckBox2
        Toggle &summaryBox;  // CheckBox3
        TextBox &yearBox;    // Edit10
    };

    WorkbenchCommands(QWidget *mainWindow, data::Connection &connection, data::Query &adoQuery1,
                      const Controls &controls);
    ~WorkbenchCommands();
    WorkbenchCommands(const WorkbenchCommands &) = delete;
    WorkbenchCommands &operator=(const WorkbenchCommands &) = delete;

    // Stops what runs, as "İptal" would: the statement at the server and a
    // batch before its next database (the main window closing, say).
    void cancelRunning();
    // The window that shows a long statement and offers its Cancel.
    RunningStatementWindow &runningWindow() { return m_running; }
    BatchProgressWindow &progressWindow() { return m_progress; }

    // The result window Form2, created after the main window. Until it is
    // set, "Open" shows nothing.
    void setResultWindow(ResultWindow *window) { m_results.window = window; }
    // Shows the result window again and brings it to the front.
    void raiseResultWindow() { m_results.showResult(); }
    // The report commands the batch run calls per database.
    void setReports(BatchRunner::Reports reports) { batch.setReports(std::move(reports)); }
    // The session's run log, what fills it from the connection's batches, and
    // its window ("Çalışma günlüğü"), which shows itself when a run that goes
    // on past errors ends with failures.
    RunLog &runLog() { return m_log; }
    RunRecorder &recorder() { return m_recorder; }
    RunLogWindow &runLogWindow() { return *m_logWindow; }
    // "Seçili veritabanlarında aç": the editor's text in every checked
    // database, the rows side by side in the MultiResult window.
    MultiResultWindow &multiResultWindow() { return *m_multiWindow; }
    void openInCheckedDatabases();

    // The run options from the settings file of the working directory; a
    // missing file or key gives the defaults.
    void loadRunOptions();
    // Uses the options from now on and stores them in the settings file.
    // Raises yorsabat::Error when they cannot be stored (they are used anyway).
    void applyRunOptions(const RunOptions &options);
    // "Seçenekler...": the options dialog; "Tamam" applies what it shows.
    void editRunOptions();

    // The batch run for the report commands: false when it was cancelled.
    bool runBatch()
    {
        batch.run();
        return !batch.wasCancelled();
    }

private:
    struct ForwardedResults : ResultWindow
    {
        ResultWindow *window = nullptr;
        void showResult() override
        {
            if (window)
                window->showResult();
        }
    };

    data::Connection &m_connection;
    QWidget *m_mainWindow;
    RunLog m_log;
    RunRecorder m_recorder{m_log};
    std::unique_ptr<FileDialogs> m_logDialogs;
    QPointer<RunLogWindow> m_logWindow; // a window of the main window's, gone with it
    QPointer<MultiResultWindow> m_multiWindow; // likewise
    CheckList &m_list;
    Editor &m_editor;
    ScriptFileDialogs m_dialogs;
    ServerSharedQuery m_query;
    RunningStatementWindow m_running;
    BatchProgressWindow m_progress;
    ForwardedResults m_results;
    // What the batch changes in the windows, shown at the windows' pace.
    PacedUpdates m_pacer;
    PacedCheckList m_pacedList;
    PacedStatusLine m_pacedStatus;
    PacedBatchProgress m_pacedProgress;

public:
    ResultEditor editor;     // the result window's edits, written back to their table
    ScriptFiles files;       // new, open, save
    Statements statements;   // ExecSQL, Open
    CannedQueries canned;    // the inspection queries
    BatchRunner batch;       // "Başlat"
};

} // namespace yorsabat::workbench

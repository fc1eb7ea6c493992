#pragma once

#include "results/ResultWindow.h"

#include <QString>

namespace yorsabat {
class BusyCursor;
class Editor;
class StatusLine;
}

namespace yorsabat::run {
class RunRecorder;
class SharedQuery;
}

namespace yorsabat::workbench {

using results::ResultWindow;
using run::RunRecorder;
using run::SharedQuery;

// "ExecSQL" and "Open": the editor's whole text as one batch through the
// shared query. A failure ends the command where it happens; the busy cursor
// then stays on until the periodic reset.
class Statements
{
public:
    struct Controls
    {
        Editor &editor;      // Memo1
        StatusLine &status;  // StatusBar1
        BusyCursor &busy;
        ResultWindow &results; // Form2
    };

    Statements(SharedQuery &query, const Controls &controls);

    // Where the text sent goes in the run log; null for none.
    void setRecorder(RunRecorder *recorder) { m_recorder = recorder; }

    // Runs the text, discards rows, shows the current database on the status line.
    void execSql();
    // Runs the text and shows its first rowset in the result window.
    void open();

private:
    template <typename Send> void runEditorText(Send &&send, const QString &text);

    SharedQuery &m_query;
    Controls m_controls;
    RunRecorder *m_recorder = nullptr;
};

} // namespace yorsabat::workbench

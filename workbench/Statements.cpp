#include "workbench/Statements.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "run/RunRecorder.h"
#include "run/SharedQuery.h"

namespace yorsabat::workbench {

// The whole text is one batch: a line the server names is the editor's line.
template <typename Send> void Statements::runEditorText(Send &&send, const QString &text)
{
    const RunRecorder::ScriptPlace place(m_recorder, RunRecorder::scriptKey(text), 1);
    try {
        send();
    } catch (Error &e) {
        // Rethrowing with a bare throw keeps the same Error object, now carrying its place, for
        // the caller.
        e.placeInScript(1);
        throw;
    }
}

Statements::Statements(SharedQuery &query, const Controls &controls)
    : m_query(query)
    , m_controls(controls)
{
}

void Statements::execSql()
{
    m_controls.busy.on();
    {
        const QString text = m_controls.editor.text();
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::UserSql, text);
        runEditorText([&] { m_query.execSql(text); }, text);
    }
    m_controls.status.setText(m_query.currentDatabase());
    m_controls.busy.off();
}

void Statements::open()
{
    m_controls.busy.on();
    {
        const QString text = m_controls.editor.text();
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::UserSql, text);
        runEditorText([&] { m_query.open(text); }, text);
    }
    m_controls.busy.off();
    // Reached only when open succeeded, so the result window is shown only for a rowset that was
    // actually opened.
    m_controls.results.showResult();
}

} // namespace yorsabat::workbench

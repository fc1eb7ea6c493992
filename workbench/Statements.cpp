#include "workbench/Statements.h"

#include "core/Ports.h"
#include "workbench/RunRecorder.h"
#include "workbench/SharedQuery.h"

namespace yorsabat::workbench {

Statements::Statements(SharedQuery &query, const Controls &controls)
    : m_query(query)
    , m_controls(controls)
{
}

void Statements::Button3Click()
{
    m_controls.busy.on();
    {
        const QString text = m_controls.editor.text();
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::UserSql, text);
        m_query.execSql(text);
    }
    m_controls.status.setText(m_query.currentDatabase());
    m_controls.busy.off();
}

void Statements::Button4Click()
{
    m_controls.busy.on();
    {
        const QString text = m_controls.editor.text();
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::UserSql, text);
        m_query.open(text);
    }
    m_controls.busy.off();
    m_controls.results.showResult();
}

} // namespace yorsabat::workbench

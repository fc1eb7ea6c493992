/*
 * Wires the workbench's command objects to one connection and one shared query, and makes the
 * running-statement window the connection's statement monitor for this object's lifetime.
 */
#include "workbench/WorkbenchCommands.h"

#include "data/Connection.h"

namespace yorsabat::workbench {

WorkbenchCommands::WorkbenchCommands(QWidget *mainWindow, server::Connection &connection,
                                     server::Query &adoQuery1, const Controls &controls)
    : m_connection(connection)
    , m_dialogs(mainWindow)
    , m_query(adoQuery1, connection)
    , m_running(mainWindow, connection)
    , m_progress(mainWindow)
    , editor(connection, adoQuery1)
    , files(controls.editor, m_dialogs)
    , statements(m_query, {controls.editor, controls.status, controls.busy, m_results})
    , canned(controls.editor, controls.yearBox)
    , batch(m_query, {controls.list, controls.detailedBox, controls.summaryBox, controls.editor, controls.status,
                      controls.busy, m_progress})
{
    // The progress window reaches the running window and cancels through the connection, so
    // cancelling a batch also stops the statement in flight.
    m_connection.setStatementMonitor(&m_running);
    m_progress.setRunningWindow(&m_running);
    m_progress.setStatementCancel([this] { m_connection.cancel(); });
}

WorkbenchCommands::~WorkbenchCommands()
{
    // Clears the monitor only while it is still this object's window, so a monitor installed by
    // someone else is left in place.
    if (m_connection.statementMonitor() == &m_running)
        m_connection.setStatementMonitor(nullptr);
}

void WorkbenchCommands::cancelRunning()
{
    // The request stops the batch before its next database; the connection cancel stops the
    // current statement at the server.
    m_progress.requestCancel();
    m_connection.cancel();
}

} // namespace yorsabat::workbench

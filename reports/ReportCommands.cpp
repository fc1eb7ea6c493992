/*
 * Forwards both report buttons to runReport, using one set of controls built at construction.
 */
#include "reports/ReportCommands.h"

namespace yorsabat::reports {

// m_view is declared before m_controls, so it exists before m_controls keeps its reference to it.
ReportCommands::ReportCommands(data::Connection &connection, data::Query &adoQuery11,
                               const Controls &controls, std::function<bool()> runBatch)
    : m_controls{controls.editor,    controls.year, controls.detailedBox, controls.summaryBox,
                 adoQuery11,         connection,    std::move(runBatch),  m_view}
{
}

void ReportCommands::detailed() { runReport(ReportKind::Detailed, m_controls); }

void ReportCommands::summary() { runReport(ReportKind::Summary, m_controls); }

} // namespace yorsabat::reports

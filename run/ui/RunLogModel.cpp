/*
 * Keeps m_rows, the ascending log indexes that pass the filter, in step with the RunLog. A clear
 * or a filter change rebuilds the table with a model reset. An append first removes the rows that
 * went off the log's front and shifts the remaining indexes down. showAppended then scans from
 * m_unshown and inserts the new rows at the end, either at once or on the pacer's next frame.
 */
#include "run/ui/RunLogModel.h"

#include "run/ui/PacedUpdates.h"

#include <algorithm>

namespace yorsabat::run {

namespace {
enum Column { Started, Database, What, Duration, Rows };
}

RunLogModel::RunLogModel(const RunLog &log, QObject *parent)
    : QAbstractTableModel(parent), m_log(log), m_titles(runLogTitles())
{
    connect(&log, &RunLog::appended, this, &RunLogModel::onAppended);
    connect(&log, &RunLog::cleared, this, &RunLogModel::rebuild);
    rebuild();
}

RunLogModel::~RunLogModel()
{
    if (m_pacer)
        m_pacer->forget(this);
}

void RunLogModel::setPacer(PacedUpdates *pacer)
{
    if (m_pacer)
        m_pacer->forget(this);
    m_pacer = pacer;
    // The old pacer forgets this model so it cannot call in later; rows still waiting are added
    // now.
    showAppended();
}

void RunLogModel::setFilter(RunLogFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    rebuild();
}

void RunLogModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    for (qsizetype i = 0; i < m_log.size(); ++i)
        if (RunLog::passes(m_log.at(i), m_filter))
            m_rows.push_back(i);
    // A rebuild has looked at every entry, so no append is left waiting.
    m_unshown = m_log.size();
    endResetModel();
}

void RunLogModel::onAppended(qsizetype dropped)
{
    // Rows that went off the front of the log leave the front of the view.
    if (dropped > 0) {
        // For example, rows [1, 4, 7] with 5 dropped: firstKept points at 7, gone is 2, and after
        // the shift the rows are [2].
        const auto firstKept = std::lower_bound(m_rows.begin(), m_rows.end(), dropped);
        const int gone = int(firstKept - m_rows.begin());
        if (gone > 0) {
            beginRemoveRows({}, 0, gone - 1);
            m_rows.erase(m_rows.begin(), firstKept);
            endRemoveRows();
        }
        for (qsizetype &index : m_rows)
            index -= dropped;
    }
    // The scan start moves down with the log and stops at 0 when entries not yet scanned were
    // dropped too.
    m_unshown = std::max<qsizetype>(0, m_unshown - dropped);
    // Each new append replaces the waiting scan, so many appends make one scan per frame.
    if (m_pacer)
        m_pacer->show(this, [this] { showAppended(); });
    else
        showAppended();
}

void RunLogModel::showAppended()
{
    std::vector<qsizetype> added;
    for (qsizetype i = m_unshown; i < m_log.size(); ++i)
        if (RunLog::passes(m_log.at(i), m_filter))
            added.push_back(i);
    m_unshown = m_log.size();
    if (added.empty())
        return;
    const int first = int(m_rows.size());
    // Indexes only grow with appends, so new rows always go at the end.
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
}

int RunLogModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int RunLogModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_titles.size()); }

const RunLogEntry &RunLogModel::entry(int row) const { return m_log.at(m_rows[size_t(row)]); }

QVariant RunLogModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives no data rather than reading outside m_rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RunLogEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Columns beyond the entry's cells give an empty value.
        return runLogCells(e).value(index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == Duration || index.column() == Rows)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant RunLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    // Row headers are numbered from 1.
    return section + 1;
}

} // namespace yorsabat::run

/*
 * Shows the run log as a filtered table by keeping a sorted list of the log indexes that pass the
 * current filter. A filter change or a cleared log rebuilds that list with a model reset. An
 * append is applied row by row: rows whose entries fell off the log's front are removed, the
 * remaining indexes are shifted, and the new last entry is added if it passes.
 */
#include "workbench/RunLogModel.h"

#include <algorithm>

namespace yorsabat::workbench {

namespace {
// These positions match the cell order of runLogCells.
enum Column { Started, Database, What, Duration, Rows };
}

RunLogModel::RunLogModel(const RunLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
    , m_titles(runLogTitles())
{
    connect(&log, &RunLog::appended, this, &RunLogModel::onAppended);
    connect(&log, &RunLog::cleared, this, &RunLogModel::rebuild);
    rebuild();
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
    endResetModel();
}

void RunLogModel::onAppended(qsizetype dropped)
{
    // Rows that went off the front of the log leave the front of the view.
    if (dropped > 0) {
        // m_rows is ascending, so the entries below index dropped, which the log no longer holds,
        // sit at its front. Example: with dropped 1 and rows {0, 2, 3}, row 0 goes and the rest
        // become {1, 2}.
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
    // Each append adds exactly one entry, so only the last entry can be new.
    const qsizetype newest = m_log.size() - 1;
    if (newest >= 0 && RunLog::passes(m_log.at(newest), m_filter)) {
        const int row = int(m_rows.size());
        beginInsertRows({}, row, row);
        m_rows.push_back(newest);
        endInsertRows();
    }
}

int RunLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RunLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

const RunLogEntry &RunLogModel::entry(int row) const
{
    // row must be in range; it is not checked here.
    return m_log.at(m_rows[size_t(row)]);
}

QVariant RunLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RunLogEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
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
    // Row headers are numbered from one.
    return section + 1;
}

} // namespace yorsabat::workbench

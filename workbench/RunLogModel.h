#pragma once

#include "workbench/RunLog.h"

#include <QAbstractTableModel>

#include <vector>

namespace yorsabat::workbench {

// The run log as a table for the RunLog window, showing the rows that pass
// its filter and following the log as rows are added.
class RunLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RunLogModel(const RunLog &log, QObject *parent = nullptr);

    void setFilter(RunLogFilter filter);
    RunLogFilter filter() const { return m_filter; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The log entry a row shows.
    const RunLogEntry &entry(int row) const;

private:
    void rebuild();
    void onAppended(qsizetype dropped);

    const RunLog &m_log;
    RunLogFilter m_filter = RunLogFilter::All;
    std::vector<qsizetype> m_rows; // log indexes of the shown rows
    QStringList m_titles;
};

} // namespace yorsabat::workbench

#pragma once

#include "run/RunLog.h"

#include <QAbstractTableModel>

#include <vector>

namespace yorsabat::run {

class PacedUpdates;

// The run log as a table for the RunLog window, showing the rows that pass
// its filter and following the log as rows are added.
class RunLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RunLogModel(const RunLog &log, QObject *parent = nullptr);
    ~RunLogModel() override;

    // During a run, rows added to the log join the table with the pacer's
    // frames, several at once; null: each at once.
    void setPacer(PacedUpdates *pacer);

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
    void showAppended();

    const RunLog &m_log;
    RunLogFilter m_filter = RunLogFilter::All;
    std::vector<qsizetype> m_rows; // log indexes of the shown rows
    qsizetype m_unshown = 0;       // log index of the first row not yet in the table
    PacedUpdates *m_pacer = nullptr;
    QStringList m_titles;
};

} // namespace yorsabat::run

#pragma once

#include "run/RunLog.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

namespace Ui {
class RunLog;
}

namespace yorsabat {
class FileDialogs;
}

namespace yorsabat::run {

class PacedUpdates;
class RunLogModel;

// "Çalışma günlüğü": the run log as a grid, newest row last, filtered by
// result. "Kaydet" writes the rows shown as a workbook (.xlsx) or as CSV, by
// the suffix of the name chosen. Closing it only hides it.
class RunLogWindow : public QWidget
{
    Q_OBJECT
public:
    // Writes the rows that pass the filter as a workbook; given by whoever
    // owns the workbook writer. Raises yorsabat::Error.
    using WorkbookWriter = std::function<void(const RunLog &, RunLogFilter, const QString &path)>;

    RunLogWindow(RunLog &log, FileDialogs &dialogs, QWidget *parent = nullptr);
    ~RunLogWindow() override;

    void setWorkbookWriter(WorkbookWriter writer);
    void setFilter(RunLogFilter filter);
    // During a run, new rows join the grid with the pacer's frames.
    void setPacer(PacedUpdates *pacer);

    // "Kaydet": asks for a name and writes the file. Raises yorsabat::Error.
    void save();

    // Shows the window, brings it to the front and shows the newest row.
    void showLog();

signals:
    // An error of a command started in this window, for the error box.
    void failed(const QString &message);
    // A failed row was double-clicked whose statement's line is known: line
    // `line` of the script with that key (RunRecorder::scriptKey).
    void scriptLineAsked(std::size_t scriptKey, int line);

private:
    void updateCount();

    std::unique_ptr<Ui::RunLog> m_ui;
    RunLog &m_log;
    FileDialogs &m_dialogs;
    RunLogModel *m_model = nullptr;
    WorkbookWriter m_workbookWriter;
};

} // namespace yorsabat::run

#pragma once

#include "run/MultiResultRunner.h"
#include "run/ui/PacedUpdates.h"

#include <QWidget>

#include <memory>

namespace Ui {
class MultiResult;
}

namespace yorsabat {
class CheckList;
class FileDialogs;
} // namespace yorsabat

namespace yorsabat::data {
class Connection;
}

namespace yorsabat::run {

class BatchProgressWindow;
class CombinedResult;
class RunLog;

// "Seçili veritabanlarında aç": the rows of the editor's text from every
// checked database in one grid, the database first. Shown non-modally;
// closing it only hides it. Rows appear as each database completes (shown
// at most about 25 times a second, the columns fitted to the first rows); the
// status line counts databases, rows and errors, and the databases left out
// are listed under the grid with their reasons. "Kaydet" writes the grid as
// a workbook (.xlsx) or as CSV, by the suffix of the name chosen.
class MultiResultWindow : public QWidget
{
    Q_OBJECT
public:
    // mainWindow: the window the progress dialog is modal over (the main
    // window, whose commands must wait while the connection is busy).
    MultiResultWindow(data::Connection &connection, FileDialogs &dialogs, QWidget *mainWindow,
                      QWidget *parent = nullptr);
    ~MultiResultWindow() override;

    // Optional: one row per database in the session's run log.
    void setRunLog(RunLog *log);

    // Shows the window and runs `sqlText` in every checked database of
    // `list`, in list order, the progress dialog's "İptal" stopping it. The
    // check marks are not changed. Raises yorsabat::Error only when the
    // connection cannot be opened; a failing database is listed and skipped.
    MultiResultRunner::Summary runOver(const CheckList &list, const QString &sqlText);

    // "Kaydet": asks for a name and writes the file. Raises yorsabat::Error.
    void save();
    // Writes the grid to `path`: CSV for ".csv", else a workbook (".xlsx"
    // added when the name has neither suffix). Raises yorsabat::Error.
    void saveAs(const QString &path);

    const CombinedResult &result() const { return *m_result; }
    QString statusText() const;
    bool isRunning() const { return m_running; }

signals:
    // An error of a command started in this window, for the error box.
    void failed(const QString &message);

private:
    void showSummary(const MultiResultRunner::Summary &summary, bool running);
    void fitColumnsOnce();

    std::unique_ptr<Ui::MultiResult> m_ui;
    data::Connection &m_connection;
    FileDialogs &m_dialogs;
    QWidget *m_mainWindow;
    RunLog *m_log = nullptr;
    CombinedResult *m_result = nullptr;
    bool m_running = false;
    // The window keeps pace with the run; the columns fit the first rows.
    PacedUpdates m_pacer;
    bool m_columnsFitted = false;
    std::unique_ptr<BatchProgressWindow> m_progressWindow;
};

} // namespace yorsabat::run

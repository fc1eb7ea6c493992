/*
 * Builds the main window's command set around one connection, one shared query and a session run
 * log. Batch records from the connection go to the recorder built over the log, which the log
 * window and the multi-result window both show. The batch's list, status and progress updates pass
 * through paced wrappers sharing one pacer. The destructor removes the connection hooks and
 * detaches the pacer before deleting the windows, and run options are read from and written to the
 * settings file in the working directory.
 */
#include "workbench/ui/WorkbenchCommands.h"

#include "core/Ports.h"
#include "core/SettingsFile.h"
#include "data/BatchRecord.h"
#include "data/Connection.h"
#include "widgets/ErrorBox.h"
#include "run/ui/RunLogWindow.h"
#include "run/RunLogWorkbook.h"
#include "run/ui/RunOptionsDialog.h"

#include <QFileDialog>
#include <QPushButton>

namespace yorsabat::workbench {

namespace {

// "Kaydet" of the run log: a workbook or CSV, by the type chosen.
class LogFileDialogs : public FileDialogs
{
public:
    explicit LogFileDialogs(QWidget *parent) : m_parent(parent) {}
    // The run log is only ever saved, so asking for a file to open always yields no name.
    std::optional<QString> openFileName(const QString &) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString &proposed) override
    {
        QFileDialog dialog(m_parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QString workbook = QStringLiteral("Çalışma kitabı (*.xlsx)");
        dialog.setNameFilters({workbook, QStringLiteral("CSV, UTF-8 (*.csv)")});
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        // Switching the filter switches the suffix added to a bare name, so "log" becomes
        // "log.csv" under the CSV filter; capturing the dialog by reference holds because the
        // dialog outlives exec().
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
            dialog.setDefaultSuffix(filter == workbook ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        });
        dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

private:
    QWidget *m_parent;
};

} // namespace

// Members are built in declaration order; each one here uses only members declared before it, such
// as the log window after m_log and m_logDialogs, and batch after the paced wrappers.
WorkbenchCommands::WorkbenchCommands(QWidget *mainWindow, data::Connection &connection, data::Query &adoQuery1,
                                     const Controls &controls)
    : m_connection(connection), m_mainWindow(mainWindow), m_logDialogs(std::make_unique<LogFileDialogs>(mainWindow)),
      m_logWindow(new RunLogWindow(m_log, *m_logDialogs, mainWindow)),
      m_multiWindow(new MultiResultWindow(connection, *m_logDialogs, mainWindow, mainWindow)), m_list(controls.list),
      m_editor(controls.editor), m_dialogs(mainWindow), m_query(adoQuery1, connection),
      m_running(mainWindow, connection), m_progress(mainWindow), m_pacedList(controls.list, m_pacer),
      m_pacedStatus(controls.status, m_pacer), m_pacedProgress(m_progress, m_pacer), editor(connection, adoQuery1),
      files(controls.editor, m_dialogs),
      statements(m_query, {controls.editor, controls.status, controls.busy, m_results}),
      canned(controls.editor, controls.yearBox),
      batch(m_query, {m_pacedList, controls.detailedBox, controls.summaryBox, controls.editor, m_pacedStatus,
                      controls.busy, m_pacedProgress})
{
    m_connection.setStatementMonitor(&m_running);
    m_progress.setRunningWindow(&m_running);
    m_progress.setStatementCancel([this] { m_connection.cancel(); });

    // Every batch record the connection reports goes to the recorder; the lambda captures this, so
    // the destructor clears it first.
    m_connection.setBatchObserver([this](const data::BatchRecord &record) { m_recorder.record(record); });
    statements.setRecorder(&m_recorder);
    editor.setRecorder(&m_recorder);
    editor.setStatusLine(&controls.status);
    batch.setRecorder(&m_recorder);
    // Before starting, the batch asks its question in a yes/no box titled "Başlat" over the main
    // window.
    batch.setConfirmation(
        [this](const QString &question) { return askYesNo(m_mainWindow, QStringLiteral("Başlat"), question); });
    batch.setFailuresShown([this] { m_logWindow->showLog(); });
    m_logWindow->setWorkbookWriter(run::saveRunLogWorkbook);
    m_multiWindow->setRunLog(&m_log);
    m_logWindow->setPacer(&m_pacer);
}

// Uses the main list itself rather than its paced wrapper, and the editor's text as it stands at
// the call.
void WorkbenchCommands::openInCheckedDatabases() { m_multiWindow->runOver(m_list, m_editor.text()); }

WorkbenchCommands::~WorkbenchCommands()
{
    m_connection.setBatchObserver({});
    // The QPointer is null once the main window has already deleted the log window; the pacer is
    // then not touched and delete does nothing.
    if (m_logWindow)
        m_logWindow->setPacer(nullptr);
    delete m_logWindow;
    delete m_multiWindow;
    if (m_connection.statementMonitor() == &m_running)
        m_connection.setStatementMonitor(nullptr);
}

void WorkbenchCommands::loadRunOptions()
{
    // The path is worked out at each call, so it follows the working directory of that moment.
    batch.setOptions(run::loadRunOptions(SettingsFile(SettingsFile::pathInWorkingDirectory())));
}

void WorkbenchCommands::applyRunOptions(const RunOptions &options)
{
    // Applied before saving, so an Error from saving leaves the new options in use.
    batch.setOptions(options);
    run::saveRunOptions(SettingsFile(SettingsFile::pathInWorkingDirectory()), options);
}

void WorkbenchCommands::editRunOptions()
{
    run::RunOptionsDialog dialog(m_mainWindow);
    dialog.setOptions(batch.options());
    // Rejecting the dialog leaves both the options in use and the settings file untouched.
    if (dialog.exec() == QDialog::Accepted)
        applyRunOptions(dialog.options());
}

void WorkbenchCommands::cancelRunning()
{
    m_progress.requestCancel();
    m_connection.cancel();
}

} // namespace yorsabat::workbench

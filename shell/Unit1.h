#pragma once

#include "core/Error.h"
#include "core/ErrorWrapper.h"
#include "core/Ports.h"

#include <QMainWindow>

#include <cstddef>
#include <memory>

class QTableView;
class QTimer;
namespace Ui {
class RuZovi1;
}
namespace yorsabat {
class Anchors;
}
namespace yorsabat::data {
class Connection;
class Query;
} // namespace yorsabat::data
namespace yorsabat::server {
class ServerCommands;
}
namespace yorsabat::workbench {
class WorkbenchCommands;
}
namespace yorsabat::reports {
class ReportCommands;
}

// The main window RuZovi1. It holds the controls of its form and forwards each
// event to the module that handles it; every handler runs inside the error
// wrapper, so an error ends that command only.
class TRuZovi1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TRuZovi1(QWidget *parent = nullptr);
    ~TRuZovi1() override;

    Ui::RuZovi1 &ui() { return *m_ui; }

    // The controls as the modules see them.
    yorsabat::StatusLine &statusLine(); // StatusBar1
    yorsabat::BusyCursor &busyCursor();
    yorsabat::Editor &editor();                 // Memo1
    yorsabat::CheckList &databaseList();        // CheckListBox1
    yorsabat::TextBox &authenticationBox();     // ComboBox1
    yorsabat::TextBox &serverBox();             // Edit1
    yorsabat::TextBox &userBox();               // Edit2
    yorsabat::TextBox &passwordBox();           // Edit3
    yorsabat::TextBox &prefixBox();             // Edit4
    yorsabat::TextBox &patternBox();            // Edit8
    yorsabat::TextBox &filterBox();             // Edit9
    yorsabat::TextBox &yearBox();               // Edit10
    yorsabat::Toggle &masterBox();              // CheckBox1
    yorsabat::Toggle &detailedPerDatabaseBox(); // CheckBox2
    yorsabat::Toggle &summaryPerDatabaseBox();  // CheckBox3
    yorsabat::Caption &connectButton();         // Button5
    QTableView *tableGrid();                    // DBGrid2

    // The shared connection and the query objects on it, living as long as
    // the window: every statement of every command goes over them.
    yorsabat::data::Connection &ADOConnection1();
    yorsabat::data::Query &ADOQuery1();  // USE statements and the editor's text; shown by Form2
    yorsabat::data::Query &ADOQuery2();  // database list
    yorsabat::data::Query &ADOQuery3();  // table list, shown by DBGrid2
    yorsabat::data::Query &ADOQuery11(); // report data set; shown by Form3

    // The connect button, the database list and the table browser.
    yorsabat::server::ServerCommands &serverCommands();
    // Script files, ExecSQL / Open, the batch run and the inspection queries.
    yorsabat::workbench::WorkbenchCommands &workbench();
    yorsabat::reports::ReportCommands &reports();

    // Where the error wrapper shows messages; the error box unless replaced
    // (tests record them instead). The window does not take ownership.
    void setErrorReporter(yorsabat::ErrorReporter *reporter);
    yorsabat::ErrorReporter &errorReporter();

    // Runs one command inside the error wrapper; false when it failed.
    // While it runs, the periodic cursor reset leaves the hourglass alone
    // (statements wait with the windows painting); once it has ended, failed
    // or not, the next tick clears what it left on. While it runs, the main
    // window takes no input, so no other command starts. A close asked for
    // meanwhile cancels it and closes the window once it has ended.
    template <typename Command> bool runCommand(Command &&command)
    {
        const bool ok = yorsabat::runGuarded(m_commandErrors, [&] {
            const CommandRunning running(m_commandsRunning);
            try {
                std::forward<Command>(command)();
            } catch (const yorsabat::Error &e) {
                if (e.scriptLine() <= 0)
                    throw;
                throw atFailingLine(e);
            }
        });
        if (m_commandsRunning == 0)
            commandEnded();
        return ok;
    }

    // Whether a command is running (its statements waiting or not).
    bool commandRunning() const { return m_commandsRunning > 0; }

public slots:
    void Button5Click();               // connect / disconnect
    void DEMBut1Click();               // "+": refill the database list
    void CheckListBox1Click();         // make the checked databases current, list tables
    void Edit9Change();                // table filter
    void DBGrid2DblClick();            // query on the chosen table into the editor
    void ADOConnection1AfterConnect(); // status line: the current database
    void Button3Click();               // ExecSQL
    void Button4Click();               // Open
    void BitBtn1Click();               // batch run
    void YeniClick();                  // script files
    void AcClick();
    void KaydetClick();
    void EdefterSiff(); // inspection queries
    void efatsifre();
    void BitBtn2Click();
    void DEMDetayli(); // fixed-asset reports
    void DEMOzet();
    void MultiResultClick(); // "Çalıştır" menu: combined results over the checked databases
    void RunLogClick();      // the run log window
    void RunOptionsClick();  // the run options dialog
    void Timer1Timer();      // periodic cursor reset
    bool FormClose();        // pending result edit written, year into the settings file; false keeps
                             // the window open (a write failed and the user chose to stay)

signals:
    // The window has closed (its close was not refused).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CommandRunning
    {
        explicit CommandRunning(int &count) : count(count) { ++count; }
        ~CommandRunning() { --count; }
        int &count;
    };

    // The command's errors go to the error box, except once the window is
    // closing: the command was cancelled for the close.
    struct CommandErrors : yorsabat::ErrorReporter
    {
        explicit CommandErrors(TRuZovi1 &window) : window(window) {}
        void showError(const QString &message) override
        {
            if (!window.m_closePending)
                window.errorReporter().showError(message);
        }
        void showInformation(const QString &message) override
        {
            if (!window.m_closePending)
                window.errorReporter().showInformation(message);
        }
        TRuZovi1 &window;
    };
    // A failure at a line of the editor's script: that line selected in the
    // editor, the error's text ending with "(satır N)".
    yorsabat::Error atFailingLine(const yorsabat::Error &error);
    // A run log row's line, selected when the editor still holds its script.
    void showScriptLine(std::size_t scriptKey, int line);
    bool anyDatabaseChecked();
    bool connected();
    // "Satır numaraları" of the "Çalıştır" menu, kept in the settings file.
    void setLineNumbersShown(bool shown);

    // After the outermost command: the running window goes, a pending close happens.
    void commandEnded();
    // The report commands, their queries logged under the report's name.
    void runDetailedReport();
    void runSummaryReport();

    // Notes the workbooks written while it lives (one per report that ran to
    // its end) in a run log row when it goes.
    struct WorkbooksNoted
    {
        WorkbooksNoted(TRuZovi1 &window, QString label) : window(window), label(std::move(label)) {}
        ~WorkbooksNoted();
        TRuZovi1 &window;
        QString label;
    };

    int m_workbooksWritten = 0;
    int m_commandsRunning = 0;
    bool m_closePending = false;
    CommandErrors m_commandErrors{*this};
    struct Ports;
    struct Data;
    std::unique_ptr<Data> m_data; // before the controls' adapters, gone after them
    std::unique_ptr<Ui::RuZovi1> m_ui;
    std::unique_ptr<Ports> m_ports;
    std::unique_ptr<yorsabat::ErrorReporter> m_errorBox;
    yorsabat::ErrorReporter *m_reporter = nullptr;
    QTimer *m_timer1 = nullptr;
};

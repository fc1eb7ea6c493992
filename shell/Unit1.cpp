#include "shell/Unit1.h"

#include "ui_Unit1.h"

#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "widgets/Anchors.h"
#include "widgets/CodeEditor.h"
#include "widgets/FindBar.h"
#include "widgets/SqlHighlighter.h"
#include "widgets/UiFont.h"
#include "widgets/ErrorBox.h"
#include "widgets/ViewEvents.h"
#include "widgets/VisibleRowFitter.h"
#include "widgets/WidgetPorts.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/QueryTableModel.h"
#include "server/ServerCommands.h"
#include "run/ui/RunLogWindow.h"
#include "run/RunOptions.h"
#include "run/RunRecorder.h"
#include "workbench/ui/WorkbenchCommands.h"
#include "reports/ReportCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <utility>

// A report box shows its whole check box and nothing of its caption (the
// caption stays as the hint): as wide as the style draws the indicator, just
// right of its button, clear of whatever follows it.
static void showIndicatorOnly(QCheckBox *box, const QWidget *button, int limit)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const int width = indicator.x() + indicator.width();
    const int left = std::max(button->geometry().right() + 2, std::min(box->x(), limit - width));
    box->setGeometry(left, box->y(), width, box->height());
}

// The form names fonts of the system it was drawn on; each platform gets
// faces it has.
static void useInstalledUiFont(QWidget &window)
{
#ifdef Q_OS_WIN
    // The form names fontconfig's "Sans Serif" and DejaVu Sans Condensed,
    // which Windows lacks: its own interface font instead (DejaVu where Wine
    // lends the host's fonts), and the report buttons' captions a size
    // smaller, to fit inside the native button frame.
    window.setStyleSheet(
        window.styleSheet()
        + QStringLiteral(
            "\n* { font-family: \"Segoe UI\", \"DejaVu Sans\"; }\n"
            "#Button1, #Button9 { font-family: \"Segoe UI\", \"DejaVu Sans Condensed\"; font-size: 11px; }\n"));
#else
    // The form was laid out for a narrower system font than Linux's default:
    // a metric-compatible face keeps every caption inside its control; without
    // one the report buttons take the condensed face.
    const QString family = yorsabat::widgets::firstInstalledFamily(yorsabat::widgets::preferredUiFamilies());
    window.setStyleSheet(
        family.isEmpty()
            ? QStringLiteral("* { font-family: \"Sans Serif\"; }\n"
                             "#Button1, #Button9 { font-family: \"DejaVu Sans Condensed\", \"Sans Serif\"; }\n")
                  + window.styleSheet()
            : QStringLiteral("* { font-family: \"%1\"; }\n").arg(family) + window.styleSheet());
#endif
}

// The form's picture lives in this static library's resources, which the
// linker would otherwise leave out.
static void initShellResources() { Q_INIT_RESOURCE(shell); }

using namespace yorsabat;

struct TRuZovi1::Ports
{
    explicit Ports(Ui::RuZovi1 &ui, QLabel *statusText)
        : status(statusText), editor(ui.Memo1), databases(ui.CheckListBox1), authentication(ui.ComboBox1),
          server(ui.Edit1), user(ui.Edit2), password(ui.Edit3), prefix(ui.Edit4), pattern(ui.Edit8), filter(ui.Edit9),
          year(ui.Edit10), master(ui.CheckBox1), detailed(ui.CheckBox2), summary(ui.CheckBox3), connect(ui.Button5)
    {
    }
    widgets::StatusText status;
    widgets::OverrideBusyCursor busy;
    widgets::PlainTextEditor editor;
    widgets::ListCheckList databases;
    widgets::ComboTextBox authentication;
    widgets::LineEditBox server, user, password, prefix, pattern, filter, year;
    widgets::CheckToggle master, detailed, summary;
    widgets::ButtonCaption connect;
};

namespace {

// DBGrid2's current row: the one the view stands on, else the first row, as
// the cursor of a freshly opened data set would.
class TableGridCursor : public server::GridCursor
{
public:
    explicit TableGridCursor(QTableView *view) : m_view(view) {}
    int currentRow() const override
    {
        const QModelIndex index = m_view->currentIndex();
        if (index.isValid())
            return index.row();
        return m_view->model() && m_view->model()->rowCount() > 0 ? 0 : -1;
    }

private:
    QTableView *m_view;
};

// A successful connect's login goes to the settings file of the working
// directory of that moment.
class SettingsFileLogin : public server::LoginSettings
{
public:
    void saveLogin(const TextBox &authentication, const TextBox &server, const TextBox &user,
                   const TextBox &password) override
    {
        settings::saveLogin(authentication, server, user, password);
    }
};

} // namespace

struct TRuZovi1::Data
{
    // Declared before the queries, so they go before it.
    data::Connection connection;
    data::Query query1{connection, QStringLiteral("ADOQuery1")};
    data::Query query2{connection, QStringLiteral("ADOQuery2")};
    data::Query query3{connection, QStringLiteral("ADOQuery3")};
    data::Query query11{connection, QStringLiteral("ADOQuery11")};
    data::QueryTableModel tables{query3}; // DBGrid2 shows ADOQuery3
    SettingsFileLogin login;
    std::unique_ptr<TableGridCursor> grid;                   // made once the controls exist
    std::unique_ptr<server::ServerCommands> server;          // likewise
    std::unique_ptr<workbench::WorkbenchCommands> workbench; // likewise
    std::unique_ptr<reports::ReportCommands> reports;        // likewise
};

TRuZovi1::TRuZovi1(QWidget *parent)
    : QMainWindow(parent), m_data(std::make_unique<Data>()), m_ui(std::make_unique<Ui::RuZovi1>()),
      m_errorBox(std::make_unique<ErrorBox>(this))
{
    initShellResources();
    m_ui->setupUi(this);
    useInstalledUiFont(*this);

    // The status line: one plain text over the whole width. A label rather
    // than a status message, which menu hovering would clear.
    auto *statusText = new QLabel(m_ui->StatusBar1);
    statusText->setObjectName(QStringLiteral("StatusBar1Text"));
    m_ui->StatusBar1->addWidget(statusText, 1);
    m_ui->StatusBar1->setFixedHeight(19);
    m_ports = std::make_unique<Ports>(*m_ui, statusText);
    m_data->grid = std::make_unique<TableGridCursor>(m_ui->DBGrid2);
    m_data->server = std::make_unique<server::ServerCommands>(
        m_data->connection, m_data->query1, m_data->query2, m_data->query3, m_data->login,
        server::ServerCommands::Controls{m_ports->connect, m_ports->authentication, m_ports->server, m_ports->user,
                                         m_ports->password, m_ports->prefix, m_ports->pattern, m_ports->filter,
                                         m_ports->master, m_ports->databases, m_ports->editor, *m_data->grid,
                                         m_ports->busy, m_ports->status});
    m_ui->DBGrid2->setModel(&m_data->tables);
    // The table list's schema is there for the double-click; the grid shows the names alone.
    connect(&m_data->tables, &QAbstractItemModel::modelReset, m_ui->DBGrid2, [grid = m_ui->DBGrid2] {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            grid->setColumnHidden(c, grid->model()->headerData(c, Qt::Horizontal).toString() == u"table_schema");
    });
    // Its rows keep their height; a number in it still shows whole.
    new VisibleRowFitter(m_ui->DBGrid2, VisibleRowFitter::Fit::NumbersOnly);
    m_data->workbench = std::make_unique<workbench::WorkbenchCommands>(
        this, m_data->connection, m_data->query1,
        workbench::WorkbenchCommands::Controls{m_ports->editor, m_ports->status, m_ports->busy, m_ports->databases,
                                               m_ports->detailed, m_ports->summary, m_ports->year});
    m_data->reports = std::make_unique<reports::ReportCommands>(
        m_data->connection, m_data->query11,
        reports::ReportCommands::Controls{m_ports->editor, m_ports->year, m_ports->detailed, m_ports->summary},
        [this] { return workbench().runBatch(); });
    // The batch calls the reports outside the error wrapper: their error ends the run.
    m_data->workbench->setReports({[this] { runDetailedReport(); }, [this] { runSummaryReport(); }});
    connect(&m_data->workbench->runLogWindow(), &run::RunLogWindow::failed, this,
            [this](const QString &message) { errorReporter().showError(message); });
    connect(&m_data->workbench->runLogWindow(), &run::RunLogWindow::scriptLineAsked, this, &TRuZovi1::showScriptLine);
    connect(&m_data->workbench->multiResultWindow(), &run::MultiResultWindow::failed, this,
            [this](const QString &message) { errorReporter().showError(message); });
    // Bindings the form cannot make: a double-click anywhere on the table
    // grid, and the database list's keyboard counterpart of a click.
    connect(new DoubleClickAnywhere(m_ui->DBGrid2), &DoubleClickAnywhere::doubleClicked, this,
            &TRuZovi1::DBGrid2DblClick);
    connect(new KeyboardClicks(m_ui->CheckListBox1), &KeyboardClicks::clicked, this, &TRuZovi1::CheckListBox1Click);

    showIndicatorOnly(m_ui->CheckBox2, m_ui->Button1, m_ui->Button9->x() - 1);
    showIndicatorOnly(m_ui->CheckBox3, m_ui->Button9, 797);

    // Client area 797 x 600 under the menu bar; the form fixes it, growing
    // only when maximized (the controls then follow their anchors).
    const QSize client(797, 600);
    resize(client.width(), client.height() + m_ui->MainMenu1->sizeHint().height());
    setMinimumSize(size());
    move(495, 175);
    new Anchors(m_ui->centralwidget, m_ui->PageControl1->geometry().size());

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, &TRuZovi1::Timer1Timer);
    m_timer1->start();

    settings::load(m_ports->authentication, m_ports->server, m_ports->user, m_ports->password, m_ports->year);
    m_data->workbench->loadRunOptions();

    // The editor's colours, its find bar and, when chosen, its line numbers.
    new widgets::SqlHighlighter(m_ui->Memo1->document());
    m_ui->Memo1->setBottomPanel(new widgets::FindBar(m_ui->Memo1));
    const bool lineNumbers = run::loadLineNumbersShown(SettingsFile(SettingsFile::pathInWorkingDirectory()));
    m_ui->SatirNumaralari1->setChecked(lineNumbers);
    m_ui->Memo1->setLineNumbersVisible(lineNumbers);
    connect(m_ui->SatirNumaralari1, &QAction::toggled, this, &TRuZovi1::setLineNumbersShown);

    // While a command waits for the server, the event loop runs: the main
    // window's input is held back so that no second command starts.
    qApp->installEventFilter(this);
}

TRuZovi1::~TRuZovi1() = default;

StatusLine &TRuZovi1::statusLine() { return m_ports->status; }
BusyCursor &TRuZovi1::busyCursor() { return m_ports->busy; }
Editor &TRuZovi1::editor() { return m_ports->editor; }
CheckList &TRuZovi1::databaseList() { return m_ports->databases; }
TextBox &TRuZovi1::authenticationBox() { return m_ports->authentication; }
TextBox &TRuZovi1::serverBox() { return m_ports->server; }
TextBox &TRuZovi1::userBox() { return m_ports->user; }
TextBox &TRuZovi1::passwordBox() { return m_ports->password; }
TextBox &TRuZovi1::prefixBox() { return m_ports->prefix; }
TextBox &TRuZovi1::patternBox() { return m_ports->pattern; }
TextBox &TRuZovi1::filterBox() { return m_ports->filter; }
TextBox &TRuZovi1::yearBox() { return m_ports->year; }
Toggle &TRuZovi1::masterBox() { return m_ports->master; }
Toggle &TRuZovi1::detailedPerDatabaseBox() { return m_ports->detailed; }
Toggle &TRuZovi1::summaryPerDatabaseBox() { return m_ports->summary; }
Caption &TRuZovi1::connectButton() { return m_ports->connect; }
QTableView *TRuZovi1::tableGrid() { return m_ui->DBGrid2; }

data::Connection &TRuZovi1::ADOConnection1() { return m_data->connection; }
data::Query &TRuZovi1::ADOQuery1() { return m_data->query1; }
data::Query &TRuZovi1::ADOQuery2() { return m_data->query2; }
data::Query &TRuZovi1::ADOQuery3() { return m_data->query3; }
data::Query &TRuZovi1::ADOQuery11() { return m_data->query11; }
server::ServerCommands &TRuZovi1::serverCommands() { return *m_data->server; }
workbench::WorkbenchCommands &TRuZovi1::workbench() { return *m_data->workbench; }
reports::ReportCommands &TRuZovi1::reports() { return *m_data->reports; }

void TRuZovi1::setErrorReporter(ErrorReporter *reporter) { m_reporter = reporter; }
ErrorReporter &TRuZovi1::errorReporter() { return m_reporter ? *m_reporter : *m_errorBox; }

// ---- Shell ------------------------------------------------------------------

void TRuZovi1::Timer1Timer()
{
    if (m_commandsRunning == 0)
        m_ports->busy.off();
}

bool TRuZovi1::eventFilter(QObject *watched, QEvent *event)
{
    if (m_commandsRunning == 0 || !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        // Only the main window's own controls; the result, asset and
        // progress windows stay usable.
        return static_cast<QWidget *>(watched)->window() == this;
    default:
        return false;
    }
}

void TRuZovi1::commandEnded()
{
    workbench().runningWindow().commandEnded();
    if (m_closePending)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TRuZovi1::FormClose()
{
    // A row being edited in the result window is written before the tool ends;
    // when that fails the window stays open with the error.
    if (!runCommand([this] { m_data->query1.close(); }))
        return false;
    // A year that cannot be saved must not hold the window open for good:
    // the user decides whether to close without it.
    QString failure;
    try {
        const CommandRunning running(m_commandsRunning);
        settings::saveYear(m_ports->year);
        return true;
    } catch (const Error &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    return errorReporter().askDespiteError(failure, QStringLiteral("Yıl kaydedilemedi. Yine de kapatılsın mı?"));
}

void TRuZovi1::closeEvent(QCloseEvent *event)
{
    // During a command: cancel it, and close once it has ended.
    if (m_commandsRunning > 0) {
        m_closePending = true;
        workbench().cancelRunning();
        event->ignore();
        return;
    }
    m_closePending = false;
    // "Hayır" after a refused write keeps the window open; the next close
    // tries again.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    emit closed();
}

// ---- The editor --------------------------------------------------------------

Error TRuZovi1::atFailingLine(const Error &error)
{
    m_ui->Memo1->selectLine(error.scriptLine());
    Error shown(QStringLiteral("%1 (satır %2)").arg(error.message()).arg(error.scriptLine()), error.sqlState(),
                error.nativeError());
    shown.setServerLine(error.serverLine());
    return shown;
}

void TRuZovi1::showScriptLine(std::size_t scriptKey, int line)
{
    if (run::RunRecorder::scriptKey(m_ports->editor.text()) != scriptKey) {
        m_ports->status.setText(QStringLiteral("Düzenleyicideki metin o satırın betiği değil."));
        return;
    }
    m_ui->Memo1->selectLine(line);
    activateWindow();
    raise();
    m_ui->Memo1->setFocus();
}

void TRuZovi1::setLineNumbersShown(bool shown)
{
    m_ui->Memo1->setLineNumbersVisible(shown);
    runCommand([shown] { run::saveLineNumbersShown(SettingsFile(SettingsFile::pathInWorkingDirectory()), shown); });
}

// ---- Server: connection, database list, table browser ------------------------

void TRuZovi1::Button5Click()
{
    runCommand([this] { serverCommands().connection.connectOrDisconnect(); });
}
// Runs inside whatever opened the connection; its error ends that command.
void TRuZovi1::ADOConnection1AfterConnect() { serverCommands().connection.showCurrentDatabase(); }
void TRuZovi1::DEMBut1Click()
{
    runCommand([this] { serverCommands().databases.fill(); });
}
void TRuZovi1::CheckListBox1Click()
{
    runCommand([this] { serverCommands().browser.useChecked(); });
}
void TRuZovi1::Edit9Change()
{
    runCommand([this] { serverCommands().browser.listTables(); });
}
void TRuZovi1::DBGrid2DblClick()
{
    runCommand([this] { serverCommands().browser.addTableQuery(); });
}

// ---- Workbench: script files, statement execution, batch, inspection queries -

void TRuZovi1::YeniClick()
{
    runCommand([this] { workbench().files.newScript(); });
}
void TRuZovi1::AcClick()
{
    runCommand([this] { workbench().files.open(); });
}
void TRuZovi1::KaydetClick()
{
    runCommand([this] { workbench().files.save(); });
}
void TRuZovi1::Button3Click()
{
    runCommand([this] { workbench().statements.execSql(); });
}
void TRuZovi1::Button4Click()
{
    // The running window, hidden as the command ends, hands the focus back to
    // this window: the result window comes to the front once that is over.
    if (runCommand([this] { workbench().statements.open(); }))
        QTimer::singleShot(0, this, [this] { workbench().raiseResultWindow(); });
}
void TRuZovi1::BitBtn1Click()
{
    const WorkbooksNoted noted(*this, QStringLiteral("Başlat"));
    runCommand([this] {
        // Before its question: a run without a connection would only fail in every database.
        if (anyDatabaseChecked() && !connected())
            throw Error(QStringLiteral("Sunucuya bağlı değil."));
        workbench().batch.run();
    });
}
void TRuZovi1::EdefterSiff()
{
    runCommand([this] { workbench().canned.loadEDefterQuery(); });
}
void TRuZovi1::efatsifre()
{
    runCommand([this] { workbench().canned.loadEFaturaQuery(); });
}
void TRuZovi1::BitBtn2Click()
{
    runCommand([this] { workbench().canned.loadVoucherQuery(); });
}

// ---- Reports: fixed-asset report run ------------------------------------------

void TRuZovi1::DEMDetayli()
{
    const WorkbooksNoted noted(*this, QStringLiteral("Demirbaş Detaylı"));
    runCommand([this] { runDetailedReport(); });
}

void TRuZovi1::DEMOzet()
{
    const WorkbooksNoted noted(*this, QStringLiteral("Demirbaş Özet"));
    runCommand([this] { runSummaryReport(); });
}

// A command that wrote workbooks ends its part of the run log with a row
// that says how many, and in which folder.
TRuZovi1::WorkbooksNoted::~WorkbooksNoted()
{
    const int written = std::exchange(window.m_workbooksWritten, 0);
    if (written == 0)
        return;
    run::RunLogEntry row;
    row.started = QDateTime::currentDateTime();
    try {
        row.database = window.m_data->connection.defaultDatabase();
    } catch (const std::exception &) {
        // the row goes without the database
    }
    row.what = label;
    row.messages =
        QStringLiteral("%1 çalışma kitabı yazıldı: %2").arg(written).arg(QDir::toNativeSeparators(QDir::currentPath()));
    window.workbench().recorder().append(std::move(row));
}

// A report's query goes to the run log under the report's name.
void TRuZovi1::runDetailedReport()
{
    const run::RunRecorder::Scope scope(&workbench().recorder(), run::RunRecorder::Kind::Labelled,
                                        QStringLiteral("Demirbaş Detaylı"));
    reports().detailed();
    ++m_workbooksWritten;
}

void TRuZovi1::runSummaryReport()
{
    const run::RunRecorder::Scope scope(&workbench().recorder(), run::RunRecorder::Kind::Labelled,
                                        QStringLiteral("Demirbaş Özet"));
    reports().summary();
    ++m_workbooksWritten;
}

// ---- "Çalıştır" menu ---------------------------------------------------------

// Combined results over the checked databases come with their own window.
void TRuZovi1::MultiResultClick()
{
    runCommand([this] {
        if (!anyDatabaseChecked())
            throw Error(QStringLiteral("Hiçbir veritabanı işaretli değil: listeden en az birini işaretleyin."));
        if (!connected())
            throw Error(QStringLiteral("Sunucuya bağlı değil."));
        workbench().openInCheckedDatabases();
    });
}

bool TRuZovi1::anyDatabaseChecked()
{
    for (int i = 0; i < databaseList().count(); ++i)
        if (databaseList().isChecked(i))
            return true;
    return false;
}

// Open, or the connect button says so: a connection the server ended since
// is opened again by the next statement.
bool TRuZovi1::connected()
{
    return ADOConnection1().isOpen() || connectButton().caption() == server::ServerConnection::connectedCaption;
}
void TRuZovi1::RunLogClick() { workbench().runLogWindow().showLog(); }
void TRuZovi1::RunOptionsClick()
{
    runCommand([this] { workbench().editRunOptions(); });
}

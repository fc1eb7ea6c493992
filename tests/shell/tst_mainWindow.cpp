/*
 * Tests the main window TRuZovi1 at start-up and in use. Covered are its initial values from an
 * empty or filled Yorsabat.INI, each control's parent, geometry, caption, font and tooltip, the
 * page, menu and keyboard order, and the signal bindings made by name. Also covered are the
 * command wrapper that reports exceptions, the busy cursor, and closing, which writes only the
 * year as NO under [MSSQL] and asks before closing when that write fails. Most tests first move
 * into a fresh temporary working directory with InTemporaryDirectory, then build a Window, which
 * shows the main window and routes its errors and questions into a RecordingReporter. Window::find
 * ends the run with qFatal when a named control is missing. cleanup pops any override cursor a
 * test left on, so the next test starts without one.
 */
#include "tests/support/RecordingReporter.h"
#include "tests/support/InTemporaryDirectory.h"
#include "core/Error.h"
#include "core/SettingsFile.h"
#include "shell/Unit1.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "tests/support/AsAnotherUser.h"
#include "workbench/ui/WorkbenchCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using yorsabat::testing::InTemporaryDirectory;

namespace {

using yorsabat::testing::RecordingReporter;

// Asked when the year cannot be written on close. The recorded question joins the write error and
// this text with " | ", while the window's own box joins them with a blank line.
const QString kCloseQuestion = QStringLiteral("Yıl kaydedilemedi. Yine de kapatılsın mı?");

// A table list result in ADOQuery3, as a list query would leave it.
std::unique_ptr<yorsabat::data::ResultSet> tableList(const QStringList &names)
{
    using namespace yorsabat::data;
    // Two text columns, as tableListSql selects them: name and table_schema. Every row's schema is
    // "dbo".
    auto rows = std::make_unique<ResultSet>(std::vector<FieldInfo>{{QStringLiteral("name"), FieldType::Text},
                                                                   {QStringLiteral("table_schema"), FieldType::Text}});
    for (const QString &name : names) {
        rows->appendText(0, name);
        rows->appendText(1, QStringLiteral("dbo"));
    }
    return rows;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so an absent file differs from any
    // expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The main window shown offscreen, its errors recorded instead of boxed.
struct Window
{
    TRuZovi1 w;
    RecordingReporter errors;
    // The reporter is set before show, so nothing raised during start-up reaches a real box. A
    // failed QVERIFY here records the failure and returns from the constructor.
    Window()
    {
        w.setErrorReporter(&errors);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    // The type defaults to QWidget. Because a missing control ends the run, callers dereference
    // the result without checking it.
    template <typename T = QWidget> T *find(const char *name)
    {
        T *found = w.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Called by Qt Test after each test. The loop pops every stacked override cursor, because a
    // failing test can leave the busy cursor on.
    void cleanup()
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    void startUpInEmptyFolder();
    void startUpWithStoredValues();
    void controls_data();
    void controls();
    void pagesMenuAndTabOrder();
    void eventsBoundByName_data();
    void eventsBoundByName();
    void errorWrapper_data();
    void errorWrapper();
    void cursorBackAfterFailedCommand();
    void errorBoxIsModalWithOk();
    void closeWritesOnlyTheYear();
    void refusedYearWriteKeepsWindowOpen();
    void refusedYearWriteAsks_data();
    void refusedYearWriteAsks();
    void closeQuestionBox();
    void closeInRemovedWorkingDirectory();
    void closeInFolderWithoutCreateRights();
    void tableGridDoubleClickAnywhere_data();
    void tableGridDoubleClickAnywhere();
    void databaseListByKeyboard_data();
    void databaseListByKeyboard();
    void reportBoxesShowTheirWholeBox_data();
    void reportBoxesShowTheirWholeBox();
    void exitMenuClosesLikeTheFrame();
    void closeFollowsWorkingDirectory();
    void maximizeFollowsAnchors();
    void editorAndListPorts();
    void runMenuOptionsAndLog();
};

void TestMainWindow::startUpInEmptyFolder()
{
    // With no settings file in the folder, the defaults show, and starting up does not create the
    // file.
    InTemporaryDirectory wd;
    Window win;
    TRuZovi1 &w = win.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Yorsabat 1.6"));
    QCOMPARE(w.authenticationBox().text(), QStringLiteral("SQL Server Yetkilendirmesi"));
    QCOMPARE(w.serverBox().text(), QStringLiteral(".\\VEZ"));
    QCOMPARE(w.userBox().text(), QStringLiteral("sa"));
    QCOMPARE(w.passwordBox().text(), QStringLiteral("vqx"));
    // The password box shows one asterisk per character of the default "vqx".
    QCOMPARE(win.find<QLineEdit>("Edit3")->displayText(), QStringLiteral("***"));
    QCOMPARE(w.yearBox().text(), QStringLiteral("2024"));
    auto *pages = win.find<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet2"));
    QCOMPARE(pages->tabText(pages->currentIndex()), QStringLiteral("SQL Çalıştır"));
    QCOMPARE(w.statusLine().text(), QString());
    QCOMPARE(w.databaseList().count(), 0);
    QCOMPARE(w.connectButton().caption(), QStringLiteral("Bağlan"));
    QVERIFY(!w.masterBox().isChecked());
    QVERIFY(!w.detailedPerDatabaseBox().isChecked());
    QVERIFY(!w.summaryPerDatabaseBox().isChecked());
    QCOMPARE(w.editor().text(), QString());
    QVERIFY(!QFileInfo::exists(wd.file()));
    QVERIFY(win.errors.messages.isEmpty());
}

void TestMainWindow::startUpWithStoredValues()
{
    InTemporaryDirectory wd;
    QFile file(wd.file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A CRLF INI with the [MSSQL] keys. The empty Parola and NO give empty boxes rather than the
    // defaults.
    file.write("[MSSQL]\r\nYetkilendirme=Benim yetkim\r\nSunucu=db\\VEZ\r\nKullanici=ali\r\nParola=\r\nNO=\r\n");
    file.close();
    Window win;
    QCOMPARE(win.w.authenticationBox().text(), QStringLiteral("Benim yetkim"));
    // The stored text that is not among the two items is shown as the edit text; it is not added
    // to the list.
    QCOMPARE(win.find<QComboBox>("ComboBox1")->count(), 2); // the typed text is no new item
    QCOMPARE(win.w.serverBox().text(), QStringLiteral("db\\VEZ"));
    QCOMPARE(win.w.userBox().text(), QStringLiteral("ali"));
    QCOMPARE(win.w.passwordBox().text(), QString());
    QCOMPARE(win.w.yearBox().text(), QString());
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("hint");

    // Adds one row named after the control. The hint is optional and empty when not given.
    auto row = [](const char *name, const char *parent, QRect r, const QString &text, bool bold, int px,
                  const QString &hint = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << r << text << bold << px
                            << hint;
    };
    const char *p2 = "TabSheet2";
    // Geometry is relative to the parent page. The pixel sizes used are 11 and 13, with bold per
    // control.
    row("Memo1", p2, {147, 64, 631, 449}, "", true, 11);
    row("Button3", p2, {696, 515, 82, 32}, "ExecSQL", true, 11);
    row("Button4", p2, {595, 515, 96, 32}, "Open", true, 11);
    row("Button5", p2, {443, 3, 118, 38}, "Bağlan", true, 11);
    row("Edit1", p2, {148, 16, 161, 22}, ".\\VEZ", false, 13);
    row("Edit2", p2, {316, 16, 41, 22}, "sa", false, 13);
    row("Edit3", p2, {364, 16, 65, 22}, "vqx", false, 13);
    row("ComboBox1", p2, {0, 16, 145, 24}, "SQL Server Yetkilendirmesi", false, 13);
    row("DBGrid2", p2, {0, 328, 145, 185}, "", false, 11);
    row("Button6", p2, {212, 41, 65, 22}, "Aç", true, 11);
    row("Button7", p2, {284, 41, 65, 22}, "Kaydet", false, 11);
    row("Button8", p2, {148, 41, 57, 22}, "Yeni", false, 11);
    row("CheckListBox1", p2, {0, 64, 145, 241}, "", false, 11);
    row("BitBtn1", p2, {472, 515, 120, 32}, "Başlat", true, 11, "BATCH");
    row("Edit8", p2, {1, 43, 120, 19}, "VEZ_%_2024%", true, 11);
    row("Button2", p2, {123, 42, 23, 20}, "+", true, 11);
    row("Edit9", p2, {13, 328, 130, 21}, "", false, 11);
    row("EFatSif", p2, {694, 38, 85, 25}, "EDefter Şifre", true, 11);
    row("Button223", p2, {694, 12, 85, 25}, "EFatura şifre", true, 11);
    row("BitBtn2", p2, {610, 38, 75, 25}, "FişAyrıştır", true, 11);
    row("Edit10", p2, {574, 14, 69, 22}, "2024", false, 13);
    row("Label4", p2, {0, 0, 40, 16}, "Yetki", true, 11);
    row("Label1", p2, {148, 0, 60, 16}, "Sunucu", true, 11);
    row("Label2", p2, {316, 0, 40, 16}, "Kull.", true, 11);
    row("Label3", p2, {364, 0, 50, 16}, "Parola", true, 11);
    row("Label6", p2, {0, 312, 60, 16}, "Tablolar", false, 11);
    row("Label5", "TabSheet3", {24, 8, 120, 16}, "ConnectionString", false, 11);
    row("Edit4", "TabSheet3", {24, 24, 465, 21}, "Provider=SQLOLEDB.1;Persist Security Info=False;", false, 11);
    row("CheckBox1", "TabSheet3", {32, 56, 201, 17}, "VEZ_MASTER  göster", false, 11);
    row("Image1", "TabSheet1", {32, 8, 110, 50}, "", false, 11);
    row("Memo2", "TabSheet1", {32, 64, 217, 97}, "", false, 11);
    // The two report buttons and their check boxes sit directly on the central widget, not on a
    // page.
    const char *c = "centralwidget";
#ifdef Q_OS_WIN
    const int reportButtonPixels = 11; // a size smaller inside Windows' own button frame
#else
    const int reportButtonPixels = 12;
#endif
    row("Button1", c, {544, 0, 105, 28}, "Demirbaş Detaylı", true, reportButtonPixels);
    // The report boxes as wide as the style's indicator (14 pixels here), the
    // first moved left so as not to reach into the next button.
    row("CheckBox2", c, {657, 6, 14, 17}, "Seçilli DB Demirbaş Detaylı  XLS oluştur.", false, 11,
        "Seçilli DB Demirbaş Detaylı  XLS oluştur.");
    row("Button9", c, {672, 0, 105, 28}, "Demirbaş Özet", true, reportButtonPixels);
    row("CheckBox3", c, {779, 6, 14, 17}, "Seçili DB Özet Demirbaş XLS oluştur ", false, 11,
        "Seçili DB Özet Demirbaş XLS oluştur ");
}

// Each control's row is checked on a window built fresh for it.
void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(int, pixelSize);
    QFETCH(QString, hint);
    InTemporaryDirectory wd;
    Window win;
    QWidget *w = win.w.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QString shown;
    // Reads the shown text by widget kind: a button's caption, a line edit's text, a label's text,
    // a combo box's current text, or Memo1's plain text. Any other widget is expected to have an
    // empty text.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        shown = b->text();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        shown = e->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        shown = c->currentText();
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w); m && name == "Memo1")
        shown = m->toPlainText();
    QCOMPARE(shown, text);
    // Polishing first lets the style apply its font before bold and pixel size are read.
    w->ensurePolished();
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(w->font().pixelSize(), pixelSize);
    QCOMPARE(w->toolTip(), hint);
}

void TestMainWindow::pagesMenuAndTabOrder()
{
    InTemporaryDirectory wd;
    Window win;

    QStringList tabs;
    auto *pages = win.find<QTabWidget>("PageControl1");
    // Each entry is "objectName:tabText", so the order and the captions of the pages are checked
    // at once.
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->widget(i)->objectName() + ':' + pages->tabText(i);
    QCOMPARE(tabs, (QStringList{"TabSheet1:Hakkında", "TabSheet2:SQL Çalıştır", "TabSheet3:Ayarlar"}));

    QVERIFY(!win.find<QLabel>("Image1")->pixmap().isNull());
    QCOMPARE(win.find<QLabel>("Image1")->pixmap().size(), QSize(110, 50));
    QCOMPARE(win.find<QPlainTextEdit>("Memo2")->toPlainText().section(u'\n', 0, 0),
             QStringLiteral("RERIRI TOPLU İşlemler Editörü"));
    QCOMPARE(win.find<QComboBox>("ComboBox1")->itemText(0), QStringLiteral("SQL Yetkilendermesi"));
    QCOMPARE(win.find<QComboBox>("ComboBox1")->itemText(1), QStringLiteral("Windows Yetkilendirmesi"));
    QCOMPARE(win.find<QLineEdit>("Edit3")->echoMode(), QLineEdit::Password);

    // "Dosya", then "Çalıştır", their items without shortcuts or access letters.
    QStringList menus;
    // The menu bar lists its top menus as actions, whose texts are compared.
    for (QAction *a : win.find<QMenuBar>("MainMenu1")->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"Dosya", "Çalıştır"}));
    QCOMPARE(win.find<QMenu>("Dosya1")->title(), QStringLiteral("Dosya"));
    QStringList items;
    // Separators are written as "-". No item may have a shortcut.
    for (QAction *a : win.find<QMenu>("Dosya1")->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(items, (QStringList{"Yeni", "Aç", "Kaydet", "-", "Çıkış"}));
    items.clear();
    for (QAction *a : win.find<QMenu>("Calistir1")->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(items,
             (QStringList{"Seçili veritabanlarında aç", "Çalışma günlüğü", "-", "Satır numaraları", "Seçenekler..."}));

    // Keyboard order of the "SQL Çalıştır" page.
    const QStringList order{"Memo1",     "Button3", "Button4", "Button5", "Edit1",     "Edit2",         "Edit3",
                            "ComboBox1", "DBGrid2", "Button6", "Button7", "Button8",   "CheckListBox1", "BitBtn1",
                            "Edit8",     "Button2", "Edit9",   "EFatSif", "Button223", "BitBtn2",       "Edit10"};
    // Walks the focus chain from Memo1 and skips widgets not in the list, such as labels and
    // controls of other pages. Each next listed control must come in the given order. If the walk
    // comes back round to the start without finding one, next equals at and the comparison fails.
    QWidget *at = win.find(qPrintable(order.first()));
    for (int i = 1; i < order.size(); ++i) {
        QWidget *next = at->nextInFocusChain();
        while (next != at && !order.contains(next->objectName()))
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), order.at(i));
        at = next;
    }
    // Labels take no focus, so they can never break the order above.
    for (const char *label : {"Label1", "Label2", "Label3", "Label4", "Label6"})
        QCOMPARE(win.find(label)->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::eventsBoundByName_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("slot");
    // The SIGNAL and SLOT macros produce strings that begin with a code digit, for example
    // "1Button5Click()"; the row name uses slot + 1 to skip that digit.
    const QList<std::tuple<const char *, const char *, const char *>> bindings{
        {"Button5", SIGNAL(clicked()), SLOT(Button5Click())},
        {"Button2", SIGNAL(clicked()), SLOT(DEMBut1Click())},
        {"CheckListBox1", SIGNAL(clicked(QModelIndex)), SLOT(CheckListBox1Click())},
        {"Edit9", SIGNAL(textChanged(QString)), SLOT(Edit9Change())},
        {"Button3", SIGNAL(clicked()), SLOT(Button3Click())},
        {"Button4", SIGNAL(clicked()), SLOT(Button4Click())},
        {"BitBtn1", SIGNAL(clicked()), SLOT(BitBtn1Click())},
        {"Button8", SIGNAL(clicked()), SLOT(YeniClick())},
        {"Button6", SIGNAL(clicked()), SLOT(AcClick())},
        {"Button7", SIGNAL(clicked()), SLOT(KaydetClick())},
        {"EFatSif", SIGNAL(clicked()), SLOT(EdefterSiff())},
        {"Button223", SIGNAL(clicked()), SLOT(efatsifre())},
        {"BitBtn2", SIGNAL(clicked()), SLOT(BitBtn2Click())},
        {"Button1", SIGNAL(clicked()), SLOT(DEMDetayli())},
        {"Button9", SIGNAL(clicked()), SLOT(DEMOzet())},
        {"Yeni1", SIGNAL(triggered()), SLOT(YeniClick())},
        {"A1", SIGNAL(triggered()), SLOT(AcClick())},
        {"Kaydet1", SIGNAL(triggered()), SLOT(KaydetClick())},
        {"Timer1", SIGNAL(timeout()), SLOT(Timer1Timer())},
    };
    // DBGrid2's double-click and the database list's keys are bound in code
    // (a double-click anywhere on the grid, not only on a cell): see
    // tableGridDoubleClickAnywhere and databaseListByKeyboard.
    for (const auto &[sender, signal, slot] : bindings)
        QTest::addRow("%s %s", sender, slot + 1)
            << QString::fromLatin1(sender) << QByteArray(signal) << QByteArray(slot);
}

void TestMainWindow::eventsBoundByName()
{
    QFETCH(QString, sender);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, slot);
    InTemporaryDirectory wd;
    Window win;
    QObject *source = win.w.findChild<QObject *>(sender);
    QVERIFY(source);
    // Removing the binding succeeds only where the form made it.
    if (auto *timer = qobject_cast<QTimer *>(source)) {
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(QObject::disconnect(timer, &QTimer::timeout, &win.w, &TRuZovi1::Timer1Timer));
    } else {
        // disconnect returns true only when a matching connection existed, which proves the window
        // made exactly this sender–signal–slot link.
        QVERIFY(QObject::disconnect(source, signal.constData(), &win.w, slot.constData()));
    }
}

void TestMainWindow::errorWrapper_data()
{
    // kind 0 throws yorsabat::Error, 1 throws a standard exception, and 2 throws a plain int, for
    // which the reported message is expected to be empty.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("system error") << 0 << QStringLiteral("Geçersiz nesne adı 'X'.");
    QTest::newRow("standard exception") << 1 << QStringLiteral("vector::_M_range_check");
    QTest::newRow("any other object") << 2 << QString();
}

void TestMainWindow::errorWrapper()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    InTemporaryDirectory wd;
    Window win;
    bool afterThrow = false;
    // runCommand returns false when the callable throws and reports its message once. It undoes
    // nothing the callable had already done.
    const bool ok = win.w.runCommand([&] {
        win.w.statusLine().setText(QStringLiteral("önce"));
        if (kind == 0)
            throw yorsabat::Error(message);
        if (kind == 1)
            throw std::out_of_range(message.toStdString());
        throw 42;
        afterThrow = true;
    });
    QVERIFY(!ok);
    // Stays false because execution leaves the callable at the throw.
    QVERIFY(!afterThrow);
    QCOMPARE(win.errors.messages, QStringList{message});
    QCOMPARE(win.w.statusLine().text(), QStringLiteral("önce")); // nothing undone
    // A later command runs normally and returns true, and the error count stays at one.
    QVERIFY(win.w.runCommand([] {}));                            // the next one runs
    QCOMPARE(win.errors.messages.size(), 1);
}

void TestMainWindow::cursorBackAfterFailedCommand()
{
    InTemporaryDirectory wd;
    Window win;
    // Turning the cursor on twice needs only one off, as the check after busyCursor().off() below
    // shows.
    win.w.busyCursor().on();
    win.w.busyCursor().on(); // does not stack
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    win.w.runCommand([&] { throw yorsabat::Error(QStringLiteral("boom")); });
    // The wait of 2500 ms covers one tick of the 1000 ms Timer1.
    QVERIFY(QApplication::overrideCursor());                         // left on by the failed command
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 2500); // one tick, with a margin for load

    win.w.busyCursor().on();
    win.w.busyCursor().off();
    QVERIFY(!QApplication::overrideCursor());

    // A command that keeps the windows painting while it works (the batch
    // run) keeps its hourglass through the ticks.
    bool busyThroughout = true;
    win.w.runCommand([&] {
        win.w.busyCursor().on();
        QElapsedTimer working;
        working.start();
        // Events are processed for 1.5 s, so timer ticks do arrive during the work. The cursor
        // must still be on at every check, which means a tick does not clear it while a command is
        // running.
        while (working.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            busyThroughout = busyThroughout && QApplication::overrideCursor();
        }
        throw yorsabat::Error(QStringLiteral("failed late"));
    });
    QVERIFY(busyThroughout);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 2500);
}

void TestMainWindow::errorBoxIsModalWithOk()
{
    InTemporaryDirectory wd;
    TRuZovi1 w; // its own error box, no recorder
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString shownText;
    QList<QMessageBox::StandardButton> buttons;
    bool busyWhenShown = false, busyAfterASecond = true;
    // Runs inside the error box's own modal loop. It records the text, the buttons and the cursor,
    // waits up to 2500 ms for the cursor to be reset, then presses Ok. If no message box is modal
    // it returns, and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownText = box->text();
        for (QAbstractButton *b : box->buttons())
            buttons << box->standardButton(b);
        busyWhenShown = QApplication::overrideCursor() != nullptr;
        // Timer ticks go on inside the box's own loop and reset the cursor
        // about a second later (the margin is for a loaded machine).
        QElapsedTimer waited;
        waited.start();
        while (QApplication::overrideCursor() && waited.elapsed() < 2500)
            QTest::qWait(20);
        busyAfterASecond = QApplication::overrideCursor() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    const bool ok = w.runCommand([&] {
        w.busyCursor().on();
        // The "<b>" tag shows whether the box displays the message as plain text.
        throw yorsabat::Error(QStringLiteral("Login failed for user 'sa'. <b>"));
    });
    QVERIFY(!ok);
    // The text must come back exactly, "<b>" included.
    QCOMPARE(shownText, QStringLiteral("Login failed for user 'sa'. <b>"));
    QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QVERIFY(busyWhenShown);
    QVERIFY(!busyAfterASecond);
}

// An emptied year is written as an empty NO. Only [MSSQL] NO is written, so the next start shows
// the default login values and an empty year.
void TestMainWindow::closeWritesOnlyTheYear()
{
    InTemporaryDirectory wd;
    {
        Window win;
        QSignalSpy closed(&win.w, &TRuZovi1::closed);
        win.w.yearBox().setText(QString()); // emptied by the user
        QVERIFY(win.w.close());
        QCOMPARE(closed.size(), 1);
    }
    // Exactly these bytes, with CRLF line ends and no other key.
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=\r\n"));
    Window next;
    QCOMPARE(next.w.yearBox().text(), QString());                  // empty, not the default
    QCOMPARE(next.w.serverBox().text(), QStringLiteral(".\\VEZ")); // login boxes at their defaults
}

void TestMainWindow::refusedYearWriteKeepsWindowOpen()
{
    InTemporaryDirectory wd;
    // A folder with the settings file's name makes writing the file fail.
    QVERIFY(QDir(wd.dir.path()).mkdir(QStringLiteral("Yorsabat.INI")));
    Window win;
    QSignalSpy closed(&win.w, &TRuZovi1::closed);
    QVERIFY(!win.w.close()); // answered "Hayır"
    QVERIFY(win.w.isVisible());
    QCOMPARE(closed.size(), 0);
    // The question joins the write error, with the settings file's path, and the close question
    // using " | ".
    QCOMPARE(win.errors.questions,
             QStringList{QStringLiteral("Unable to write to ") + yorsabat::SettingsFile::pathInWorkingDirectory()
                         + QStringLiteral(" | ") + kCloseQuestion});
    // Every further close tries again.
    QVERIFY(QDir(wd.dir.path()).rmdir(QStringLiteral("Yorsabat.INI")));
    QVERIFY(win.w.close());
    QCOMPARE(closed.size(), 1);
    // The retry writes the default year 2024.
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=2024\r\n"));
}

void TestMainWindow::refusedYearWriteAsks_data()
{
    QTest::addColumn<bool>("byExitMenu");
    QTest::addColumn<bool>("answer");
    QTest::newRow("frame, Evet") << false << true;
    QTest::newRow("frame, Hayır") << false << false;
    QTest::newRow("Çıkış, Evet") << true << true;
    QTest::newRow("Çıkış, Hayır") << true << false;
}

// Closing by the frame and by the Çıkış action (k1) ask the same one question. Evet closes and
// emits closed once; Hayır keeps the window; neither reports a message.
void TestMainWindow::refusedYearWriteAsks()
{
    QFETCH(bool, byExitMenu);
    QFETCH(bool, answer);
    InTemporaryDirectory wd;
    QVERIFY(QDir(wd.dir.path()).mkdir(QStringLiteral("Yorsabat.INI"))); // no file can go there
    Window win;
    win.errors.answer = answer;
    QSignalSpy closed(&win.w, &TRuZovi1::closed);
    if (byExitMenu)
        win.find<QAction>("k1")->trigger();
    else
        win.w.close();
    QCOMPARE(win.errors.questions.size(), 1);
    QVERIFY(win.errors.questions.first().startsWith(QStringLiteral("Unable to write to ")));
    QVERIFY(win.errors.questions.first().endsWith(kCloseQuestion));
    QVERIFY(win.errors.messages.isEmpty());
    QCOMPARE(win.w.isVisible(), !answer);
    QCOMPARE(closed.size(), answer ? 1 : 0);
}

void TestMainWindow::closeQuestionBox()
{
    InTemporaryDirectory wd;
    QVERIFY(QDir(wd.dir.path()).mkdir(QStringLiteral("Yorsabat.INI")));
    TRuZovi1 w; // its own boxes
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString shownText;
    QStringList buttons;
    QString defaultButton;
    // Runs inside the question box's loop. It records the text, the captions and the default
    // button, then answers Evet so that the window closes.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownText = box->text();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text();
        QAbstractButton *yes = nullptr;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Evet"))
                yes = b;
        if (yes)
            yes->click();
        else
            box->done(0); // not the question box: end it, the checks below fail
    });
    QVERIFY(w.close());
    QVERIFY(shownText.startsWith(QStringLiteral("Unable to write to ")));
    // The window's own box joins the write error and the question with a blank line.
    QVERIFY(shownText.endsWith(QStringLiteral("\n\n") + kCloseQuestion));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Evet"), QStringLiteral("Hayır")}));
    QCOMPARE(defaultButton, QStringLiteral("Hayır")); // Enter keeps the window
    QVERIFY(!w.isVisible());
}

void TestMainWindow::closeInRemovedWorkingDirectory()
{
#ifndef Q_OS_LINUX
    QSKIP("a working directory in use cannot be removed here");
#else
    const QString previous = QDir::currentPath();
    // The guard restores the previous working directory even when a check fails early.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QTemporaryDir dir;
    const QString gone = dir.path();
    QVERIFY(QDir::setCurrent(gone));
    Window win;
    win.errors.answer = true;
    QSignalSpy closed(&win.w, &TRuZovi1::closed);
    // The working directory is removed while in use, so on close the folder the year would go into
    // is gone.
    QVERIFY(dir.remove());
    // Remembers whether "/" already held the file, so the test can show that the close did not
    // write there instead.
    const bool rootHadFile = QFileInfo::exists(QStringLiteral("/Yorsabat.INI"));

    QVERIFY(win.w.close());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(win.errors.questions.size(), 1);
    const QString question = win.errors.questions.first();
    // The question names the missing folder. Answered true, the window closes.
    QVERIFY2(question.contains(QStringLiteral("Çalışma klasörü bulunamadı")), qPrintable(question));
    QVERIFY2(question.contains(gone), qPrintable(question));
    QCOMPARE(QFileInfo::exists(QStringLiteral("/Yorsabat.INI")), rootHadFile);
    QVERIFY(!QFileInfo::exists(gone));
#endif
}

void TestMainWindow::closeInFolderWithoutCreateRights()
{
#ifndef Q_OS_UNIX
    QSKIP("needs file modes");
#else
    InTemporaryDirectory wd;
    QFile file(wd.file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[MSSQL]\r\nSunucu=db\r\nNO=2023\r\n");
    file.close();
    // Others may change the file but create nothing beside it.
    QVERIFY(::chmod(QFile::encodeName(wd.file()).constData(), 0666) == 0);
    QVERIFY(::chmod(QFile::encodeName(wd.dir.path()).constData(), 0755) == 0);

    Window win;
    win.w.yearBox().setText(QStringLiteral("2025"));
    QSignalSpy closed(&win.w, &TRuZovi1::closed);
    {
        yorsabat::testing::AsAnotherUser nobody;
        // The test is skipped when the process cannot act as another user.
        if (!nobody.active())
            QSKIP("cannot act as another user here");
        // Confirms that, for the user now in effect, the folder really refuses a new file.
        QVERIFY(!QFile(wd.dir.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
        QVERIFY(win.w.close());
    }
    QCOMPARE(closed.size(), 1);
    QVERIFY(win.errors.questions.isEmpty());
    QVERIFY(win.errors.messages.isEmpty());
    // Only NO changes; the stored Sunucu line stays as it was.
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nSunucu=db\r\nNO=2025\r\n"));
#endif
}

void TestMainWindow::tableGridDoubleClickAnywhere_data()
{
    QTest::addColumn<QStringList>("tables"); // the table list; {"-"}: none ran yet
    QTest::addColumn<int>("rowClicked");     // clicked before the double-click; -1: none
    QTest::addColumn<bool>("onCell");        // the double-click on that row's cell, else below the rows
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("errors");
    const QString before = QStringLiteral("select 1");
    // Before any list query, a double-click reports ADOQuery3's missing "name" field and leaves
    // the editor as it was.
    QTest::newRow("before any table list")
        << QStringList{"-"} << -1 << false << before << QStringList{"ADOQuery3: Field 'name' not found."};
    // An empty list still adds a line, with an empty table name after "FROM".
    QTest::newRow("empty list") << QStringList{} << -1 << false << before + "\nSELECT * FROM  " << QStringList{};
    // With no row clicked, the first row's table is used. Each added line ends with a space.
    QTest::newRow("below the rows, none chosen")
        << QStringList{"T1", "T2"} << -1 << false << before + "\nSELECT * FROM [dbo].[T1] " << QStringList{};
    QTest::newRow("below the rows, second chosen")
        << QStringList{"T1", "T2"} << 1 << false << before + "\nSELECT * FROM [dbo].[T2] " << QStringList{};
    QTest::newRow("on a cell") << QStringList{"T1", "T2"} << 1 << true << before + "\nSELECT * FROM [dbo].[T2] "
                               << QStringList{};
}

void TestMainWindow::tableGridDoubleClickAnywhere()
{
    QFETCH(QStringList, tables);
    QFETCH(int, rowClicked);
    QFETCH(bool, onCell);
    QFETCH(QString, editor);
    QFETCH(QStringList, errors);
    InTemporaryDirectory wd;
    Window win;
    win.w.editor().setText(QStringLiteral("select 1"));
    // The "-" row skips adopting a result, so ADOQuery3 has none.
    if (tables != QStringList{"-"})
        win.w.ADOQuery3().adoptResult(tableList(tables));
    QTableView *grid = win.w.tableGrid();
    if (tables != QStringList{"-"}) { // the names show, the schema only goes into the query
        QVERIFY(!grid->isColumnHidden(0));
        QVERIFY(grid->isColumnHidden(1));
    }
    QWidget *viewport = grid->viewport();
    if (rowClicked >= 0)
        QTest::mouseClick(viewport, Qt::LeftButton, {}, grid->visualRect(grid->model()->index(rowClicked, 0)).center());
    const QPoint at = onCell ? grid->visualRect(grid->model()->index(rowClicked, 0)).center()
                             : QPoint(viewport->width() / 2, viewport->height() - 5);
    if (onCell)
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QCOMPARE(win.errors.messages, errors);
    QCOMPARE(win.w.editor().text(), editor);
}

void TestMainWindow::databaseListByKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("runs"); // of CheckListBox1Click
    QTest::addColumn<QList<bool>>("checks");
    // All three databases start unchecked.
    const QList<bool> asBefore{false, false, false};
    // Keys that move the current row, or Space, which toggles the check, run CheckListBox1Click
    // once. Up at the top row and Right run it never.
    QTest::newRow("down moves") << int(Qt::Key_Down) << 0 << 1 << asBefore;
    QTest::newRow("end moves") << int(Qt::Key_End) << 0 << 1 << asBefore;
    QTest::newRow("up at the top stays") << int(Qt::Key_Up) << 0 << 0 << asBefore;
    QTest::newRow("space checks") << int(Qt::Key_Space) << 1 << 1 << QList<bool>{false, true, false};
    QTest::newRow("right does nothing") << int(Qt::Key_Right) << 1 << 0 << asBefore;
}

void TestMainWindow::databaseListByKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, startRow);
    QFETCH(int, runs);
    QFETCH(QList<bool>, checks);
    InTemporaryDirectory wd;
    Window win;
    yorsabat::CheckList &databases = win.w.databaseList();
    for (const char *name : {"VEZ_001_2024", "VEZ_002_2024", "VEZ_003_2024"})
        databases.addChecked(QString::fromLatin1(name));
    for (int i = 0; i < databases.count(); ++i)
        databases.setChecked(i, false);
    // Nothing is checked, so each run lists the tables, which fails without
    // a server: one error per run, and no USE.
    win.w.ADOConnection1().setConnectionString(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1"));
    auto *list = win.find<QListWidget>("CheckListBox1");
    list->setCurrentRow(startRow);
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(win.errors.messages.size(), runs);
    QList<bool> now;
    for (int i = 0; i < databases.count(); ++i)
        now << databases.isChecked(i);
    QCOMPARE(now, checks);
    // A mouse click still counts once.
    win.errors.messages.clear();
    // A click at the centre of the third item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(win.errors.messages.size(), 1);
}

void TestMainWindow::reportBoxesShowTheirWholeBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button"); // its own, on the left
    QTest::addColumn<QString>("next");   // the control on its right, if any
    QTest::newRow("CheckBox2") << "CheckBox2"
                               << "Button1"
                               << "Button9";
    QTest::newRow("CheckBox3") << "CheckBox3"
                               << "Button9"
                               << "";
}

void TestMainWindow::reportBoxesShowTheirWholeBox()
{
    QFETCH(QString, box);
    QFETCH(QString, button);
    QFETCH(QString, next);
    InTemporaryDirectory wd;
    Window win;
    auto *check = win.find<QCheckBox>(qPrintable(box));
    QStyleOptionButton option;
    option.initFrom(check);
    // The indicator's rectangle as the style lays it out for this box.
    const QRect indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    // The whole indicator shows, and nothing of the caption beside it.
    QVERIFY2(check->rect().contains(indicator),
             qPrintable(QStringLiteral("%1 x %2").arg(check->width()).arg(indicator.right())));
    // The width may go at most one label spacing past the indicator, so no caption text shows.
    QVERIFY(check->width() <= indicator.right() + 1 + check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    QCOMPARE(check->toolTip(), check->text());
    // Just right of its button, clear of the next control and of the edge.
    const QRect own = win.find(qPrintable(button))->geometry();
    // The box starts right of its own button, at most 12 pixels from it.
    QVERIFY(check->x() > own.right());
    QVERIFY(check->x() - own.right() <= 12);
    if (!next.isEmpty())
        QVERIFY(check->geometry().right() < win.find(qPrintable(next))->x());
    // The box also ends inside the central widget.
    QVERIFY(check->geometry().right() < win.find("centralwidget")->width());
}

void TestMainWindow::exitMenuClosesLikeTheFrame()
{
    InTemporaryDirectory wd;
    Window win;
    QSignalSpy closed(&win.w, &TRuZovi1::closed);
    win.w.yearBox().setText(QStringLiteral("2025"));
    win.find<QAction>("k1")->trigger();
    QVERIFY(!win.w.isVisible());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=2025\r\n"));
}

void TestMainWindow::closeFollowsWorkingDirectory()
{
    InTemporaryDirectory first;
    Window win;
    QTemporaryDir second;
    QDir::setCurrent(second.path());
    QVERIFY(win.w.close());
    QVERIFY(!QFileInfo::exists(first.file()));
    QCOMPARE(readBytes(second.filePath(QStringLiteral("Yorsabat.INI"))), QByteArray("[MSSQL]\r\nNO=2024\r\n"));
}

void TestMainWindow::maximizeFollowsAnchors()
{
    InTemporaryDirectory wd;
    Window win;
    // The client area under the menu bar: pages 797 x 581, status line 19.
    QCOMPARE(win.find("centralwidget")->size(), QSize(797, 581));
    QCOMPARE(win.find<QStatusBar>("StatusBar1")->geometry(),
             QRect(0, win.find("centralwidget")->geometry().bottom() + 1, 797, 19));

    QHash<QString, QRect> before;
    for (QWidget *w : win.w.findChildren<QWidget *>())
        if (!w->objectName().isEmpty())
            before.insert(w->objectName(), w->geometry());
    const QWidget *page = win.find("TabSheet2");
    // Gaps from the page's right and bottom edges. Controls anchored to those edges must keep them
    // after the resize.
    auto rightGap = [&](QWidget *w) { return page->width() - w->geometry().right(); };
    auto bottomGap = [&](QWidget *w) { return page->height() - w->geometry().bottom(); };
    QHash<QString, QPair<int, int>> gaps;
    for (QWidget *w : {win.find("Button3"), win.find("Button4"), win.find("BitBtn1"), win.find("Edit10"),
                       win.find("BitBtn2"), win.find("Button223"), win.find("EFatSif"), win.find("Memo1")})
        gaps.insert(w->objectName(), {rightGap(w), bottomGap(w)});

    // The width grows from 797 to 1280 pixels and the height by 400.
    const int dx = 1280 - 797, dy = 400;
    win.w.resize(win.w.width() + dx, win.w.height() + dy);
    // QTRY_COMPARE waits, because layouts follow the resize through events.
    QTRY_COMPARE(page->size(), before.value("TabSheet2").size() + QSize(dx, dy));

    QCOMPARE(win.find<QTabWidget>("PageControl1")->size(), QSize(797 + dx, 581 + dy));
    QCOMPARE(win.find<QStatusBar>("StatusBar1")->width(), 797 + dx);
    // Memo1 grows in both directions, DBGrid2 only in height, and the three bottom buttons keep
    // both gaps. The four top-right controls move right by dx, and every control in the last list
    // stays where it was.
    QCOMPARE(win.find("Memo1")->geometry(), before.value("Memo1").adjusted(0, 0, dx, dy));
    QCOMPARE(win.find("DBGrid2")->geometry(), before.value("DBGrid2").adjusted(0, 0, 0, dy));
    for (QWidget *w : {win.find("Button3"), win.find("Button4"), win.find("BitBtn1")}) {
        QCOMPARE(w->size(), before.value(w->objectName()).size());
        QCOMPARE(rightGap(w), gaps.value(w->objectName()).first);
        QCOMPARE(bottomGap(w), gaps.value(w->objectName()).second);
    }
    for (QWidget *w : {win.find("Edit10"), win.find("BitBtn2"), win.find("Button223"), win.find("EFatSif")}) {
        QCOMPARE(w->geometry(), before.value(w->objectName()).translated(dx, 0));
        QCOMPARE(rightGap(w), gaps.value(w->objectName()).first);
    }
    for (const char *still : {"Button5", "Edit1",     "Edit2",   "Edit3",     "ComboBox1", "CheckListBox1", "Edit8",
                              "Edit9",   "Button2",   "Button6", "Button7",   "Button8",   "Button1",       "CheckBox2",
                              "Button9", "CheckBox3", "Edit4",   "CheckBox1", "Image1",    "Memo2"})
        QCOMPARE(win.find(still)->geometry(), before.value(still));
}

void TestMainWindow::editorAndListPorts()
{
    InTemporaryDirectory wd;
    Window win;
    yorsabat::Editor &editor = win.w.editor();
    // The no-break space must survive setText and text unchanged.
    const QString text = QStringLiteral("SELECT 'a\u00A0b'\nFROM t"); // a no-break space stays one
    editor.setText(text);
    QCOMPARE(editor.text(), text);
    // addLine appends after a "\n". After clear, the first line has no newline before it.
    editor.addLine(QStringLiteral("SELECT * FROM X "));
    QCOMPARE(editor.text(), text + QStringLiteral("\nSELECT * FROM X "));
    editor.clear();
    editor.addLine(QStringLiteral("tek"));
    QCOMPARE(editor.text(), QStringLiteral("tek"));

    yorsabat::CheckList &list = win.w.databaseList();
    list.addChecked(QStringLiteral("VEZ_001_2024"));
    list.addChecked(QStringLiteral("VEZ_002_2024"));
    list.setChecked(0, false);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.itemText(1), QStringLiteral("VEZ_002_2024"));
    QVERIFY(!list.isChecked(0));
    QVERIFY(list.isChecked(1));
    QVERIFY(win.find<QListWidget>("CheckListBox1")->item(0)->flags() & Qt::ItemIsUserCheckable);
    // itemText past the last item throws yorsabat::Error.
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, list.itemText(2));
    list.clear();
    QCOMPARE(list.count(), 0);
}

void TestMainWindow::runMenuOptionsAndLog()
{
    // Stored options are in use from the start.
    InTemporaryDirectory wd;
    {
        QFile ini(QStringLiteral("Yorsabat.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The stored HatadaDevam=1 turns continueOnError on. splitAtGo is on without any stored
        // key.
        ini.write("[MSSQL]\r\nNO=2023\r\n[Calistir]\r\nHatadaDevam=1\r\n");
    }
    Window win;
    TRuZovi1 &w = win.w;
    QVERIFY(w.workbench().batch.options().continueOnError);
    QVERIFY(w.workbench().batch.options().splitAtGo);

    // "Seçenekler...": what the dialog shows on "Tamam" is used and stored.
    QString shown;
    // Runs inside the options dialog's loop: it records the dialog's name, ticks
    // transactionPerDatabase and accepts.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = dialog->objectName();
        dialog->findChild<QCheckBox *>(QStringLiteral("transactionPerDatabase"))->setChecked(true);
        dialog->accept();
    });
    win.find<QAction>("Secenekler1")->trigger();
    QCOMPARE(shown, QStringLiteral("RunOptions"));
    QVERIFY(w.workbench().batch.options().transactionPerDatabase);
    QVERIFY(w.workbench().batch.options().continueOnError);
    const yorsabat::SettingsFile file(QDir::current().filePath(QStringLiteral("Yorsabat.INI")));
    // Accepting stores VeritabaniBasinaIslem=1 under [Calistir] and leaves the year under [MSSQL]
    // as it was.
    QCOMPARE(file.read(u"Calistir", u"VeritabaniBasinaIslem", QString()), QStringLiteral("1"));
    QCOMPARE(file.read(u"MSSQL", u"NO", QString()), QStringLiteral("2023"));

    // "Çalışma günlüğü" shows the log window (the combined results item is
    // tried against the stand-in with the other statement windows).
    win.find<QAction>("CalismaGunlugu1")->trigger();
    // The log window is found by its objectName among the main window's children.
    auto *log = w.findChild<QWidget *>(QStringLiteral("RunLog"));
    QVERIFY(log && log->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainWindow.moc"

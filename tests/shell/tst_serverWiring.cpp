// The main window's connect button, database list, table grid and filter box
// against the stand-in server: the way a user meets them.
#include "data/Connection.h"
#include "data/Query.h"
#include "shell/Unit1.h"
#include "workbench/ui/WorkbenchCommands.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/StandinServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using yorsabat::testing::RecordingReporter;

using yorsabat::testing::control;

} // namespace

class RoadWindow : public QObject
{
    Q_OBJECT
private slots:
    void connectBrowseAndQuery();
    void pendingResultEditIsWrittenBeforeTheResultCloses();
};

void RoadWindow::connectBrowseAndQuery()
{
    QTemporaryDir workDir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    yorsabat::testing::StandinServer::Options options;
    options.seedDemo = true;
    yorsabat::testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));

    TRuZovi1 w;
    RecordingReporter errors;
    w.setErrorReporter(&errors);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *button = control<QPushButton>(w, "Button5");
    auto *list = control<QListWidget>(w, "CheckListBox1");
    auto *grid = control<QTableView>(w, "DBGrid2");
    auto *filter = control<QLineEdit>(w, "Edit9");
    auto *memo = control<QPlainTextEdit>(w, "Memo1");

    control<QLineEdit>(w, "Edit1")->setText(QStringLiteral("127.0.0.1,%1").arg(server.port()));
    button->click();
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(button->text(), QStringLiteral("Bağlandı"));
    QCOMPARE(list->count(), 5);
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
    QCOMPARE(w.statusLine().text(), QStringLiteral("5"));
    QVERIFY(QFile::exists(workDir.filePath(QStringLiteral("Yorsabat.INI"))));

    // Before any table list the grid is empty and a double-click on it fails.
    QCOMPARE(grid->model()->rowCount(), 0);
    const QPoint blank(grid->viewport()->width() / 2, grid->viewport()->height() - 5);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, blank);
    QCOMPARE(errors.messages, QStringList{QStringLiteral("ADOQuery3: Field 'name' not found.")});
    QCOMPARE(memo->toPlainText(), QString());
    errors.messages.clear();

    // A key that moves through the list works as a click: every item is
    // checked, so the last one stays current and its tables show.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(w.statusLine().text(), list->item(4)->text());
    // The names show; the schema is read only for the double-click's query.
    QCOMPARE(grid->model()->columnCount(), 2);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("name"));
    QVERIFY(!grid->isColumnHidden(0));
    QVERIFY(grid->isColumnHidden(1));
    QVERIFY(grid->model()->rowCount() >= 4);

    // Typing into the filter box narrows the grid at each change.
    QTest::keyClicks(filter, QStringLiteral("DEMK"));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("DEMKART"));

    // A filter that matches nothing leaves no rows: the query has no name.
    memo->setPlainText(QStringLiteral("select 1"));
    QTest::keyClicks(filter, QStringLiteral("ZZZ"));
    QCOMPARE(grid->model()->rowCount(), 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, blank);
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(memo->toPlainText(), QStringLiteral("select 1\nSELECT * FROM  "));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(filter, Qt::Key_Backspace);
    QCOMPARE(grid->model()->rowCount(), 1);

    memo->setPlainText(QStringLiteral("select 1"));
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    // A view emits its double-click only for the cell pressed just before.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(memo->toPlainText(), QStringLiteral("select 1\nSELECT * FROM [dbo].[DEMKART] "));

    button->click();
    QCOMPARE(button->text(), QStringLiteral("Bağlan"));
    QVERIFY(!w.ADOConnection1().isOpen());
}

void RoadWindow::pendingResultEditIsWrittenBeforeTheResultCloses()
{
    QTemporaryDir workDir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    yorsabat::testing::StandinServer::Options options;
    options.seedDemo = true;
    yorsabat::testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    yorsabat::data::Connection other;
    other.setConnectionString(server.oleDbConnectionString());
    auto readBack = [&other](const QString &sql) {
        yorsabat::data::Query q(other, QStringLiteral("other"));
        q.setSql(QStringLiteral("USE VEZ_005_2024"));
        q.execSql();
        q.setSql(sql);
        q.open();
        return q.result()->asText(0, 0);
    };

    TRuZovi1 w;
    RecordingReporter errors;
    w.setErrorReporter(&errors);
    yorsabat::results::ResultEditor &editor = w.workbench().editor;
    control<QLineEdit>(w, "Edit1")->setText(QStringLiteral("127.0.0.1,%1").arg(server.port()));
    w.Button5Click();
    w.CheckListBox1Click(); // VEZ_005_2024 is current
    w.efatsifre();
    w.Button4Click();
    QCOMPARE(errors.messages, QStringList());
    QVERIFY(w.ADOQuery1().isOpen());

    // The table browser's USE closes the result: the row is written first.
    editor.setValue(1, 2, QStringLiteral("tarayıcıdan önce"));
    w.CheckListBox1Click();
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(readBack(QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 41")),
             QStringLiteral("tarayıcıdan önce"));

    // Closing the tool writes it too; a write that fails keeps the tool open.
    w.Button4Click();
    editor.setValue(0, 1, 41); // a duplicate key
    QVERIFY(!w.close());
    QCOMPARE(errors.messages.size(), 1);
    QVERIFY(errors.messages[0].contains(QLatin1String("duplicate key")));
    editor.revert();
    editor.setValue(0, 2, QStringLiteral("kapanmadan önce"));
    QVERIFY(w.close());
    QCOMPARE(readBack(QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 40")),
             QStringLiteral("kapanmadan önce"));
}

QTEST_MAIN(RoadWindow)
#include "tst_serverWiring.moc"

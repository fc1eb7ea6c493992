// The asset view window Form3.
#include "reports/ui/Forms3.h"
#include "reports/ReportQueries.h"
#include "widgets/WindowPlacement.h"
#include "widgets/WrappingHeader.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/StandinServer.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QtTest>

using namespace yorsabat;

class AssetViewTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void gridColumns();
    void headerMenuShowsAndHidesColumns();
    void followsTheReportDataSet();
};

// Each row gives a stored rectangle, the screens' areas, and what placeOnScreens should return;
// the first screen is passed as the fallback.
void AssetViewTest::placement_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QRect form3(-301, 374, 1920, 699);
    const QRect hd(0, 0, 1920, 1040);
    QTest::newRow("wholly on the screen stays")
        << QRect(100, 374, 1400, 600) << QList<QRect>{hd} << QRect(100, 374, 1400, 600);
    // Here x moves from -301 to 0. The bottom edge, 374 + 699 = 1073, passes 1040, so y becomes
    // 1040 − 699 = 341.
    QTest::newRow("partly off the left edge: moved in") << form3 << QList<QRect>{hd} << QRect(0, 341, 1920, 699);
    QTest::newRow("wider than a 1600-pixel screen: shrunk and moved in")
        << form3 << QList<QRect>{QRect(0, 0, 1600, 1000)} << QRect(0, 301, 1600, 699);
    QTest::newRow("on a second screen stays")
        << QRect(2000, 100, 800, 600) << QList<QRect>{hd, QRect(1920, 0, 1920, 1040)} << QRect(2000, 100, 800, 600);
    // A window on no screen goes to the fallback screen's origin and keeps its size.
    QTest::newRow("right of every screen") << QRect(2000, 100, 800, 600) << QList<QRect>{hd} << QRect(0, 0, 800, 600);
    QTest::newRow("above every screen") << QRect(100, -900, 800, 600) << QList<QRect>{hd} << QRect(0, 0, 800, 600);
    QTest::newRow("small screen, shrunk to fit")
        << QRect(-3000, 374, 1920, 699) << QList<QRect>{QRect(0, 0, 1280, 1024)} << QRect(0, 0, 1280, 699);
    // The window spans x 1700 to 2500. It overlaps the first screen by 220 px and the second by
    // 580, so it moves onto the second, at x 1920.
    QTest::newRow("across two screens: onto the one holding most")
        << QRect(1700, 100, 800, 600) << QList<QRect>{hd, QRect(1920, 0, 1920, 1040)} << QRect(1920, 100, 800, 600);
}

void AssetViewTest::placement()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(placeOnScreens(stored, screens, screens.first()), expected);
}

void AssetViewTest::gridColumns()
{
    data::Connection connection;
    data::Query adoQuery11(connection, u"ADOQuery11"_qs);
    // The form is built over a query whose connection was never opened. It takes its stored
    // position but is not shown.
    TForm3 form(adoQuery11);
    QCOMPARE(form.windowTitle(), u"Form3"_qs);
    QCOMPARE(form.pos(), QPoint(-301, 374));
    QVERIFY(!form.isVisible());

    QTableView *grid = form.cxGrid1();
    QCOMPARE(grid->objectName(), u"cxGrid1"_qs);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!grid->verticalHeader()->isHidden()); // the row indicator
    QVERIFY(form.findChild<QWidget *>(u"cxGrid1Footer"_qs));

    const QStringList captions{u"KOD"_qs,          u"CİNSİ"_qs,         u"AMOR YÜZDE"_qs,    u"GİRİŞ TARİHİ"_qs,
                               u"TUTAR"_qs,        u"AMORTSURE"_qs,     u"AMORTBITIS"_qs,    u"YIL"_qs,
                               u"DONEM"_qs,        u"DUZ.ONC.AKTFF"_qs, u"DÜZ.SON.AKTİF"_qs, u"AKTIFFARK"_qs,
                               u"DEG.ART.FON"_qs,  u"DUZ.ONC.BIRIK"_qs, u"DUZ.SON.BIRIK"_qs, u"BIRIK.FARK"_qs,
                               u"AYRILAN"_qs,      u"AMORT.ORAN"_qs,    u"DÜZ.KATSAYI"_qs,   u"TOPBIRAMORT"_qs,
                               u"TOPAKTIFDEGER"_qs};
    // -1 marks a column with no stored width to check. Column 12 is hidden, so neither width rule
    // applies to it.
    const QList<int> widths{196, 251, 97, -1, 83, 77, 82, 56, 46, 94, 92, 78, 88, 102, 92, 69, 72, 87, 84, 97, 95};
    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->columnCount(), 21);
    for (int c = 0; c < 21; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), captions[c]);
        QCOMPARE(grid->isColumnHidden(c), c == 12);
        // The stored width, or wider where a word of the caption needs it.
        if (widths[c] > 0 && c != 12)
            QVERIFY(grid->columnWidth(c) >= widths[c]);
        const auto *header = static_cast<const yorsabat::WrappingHeader *>(grid->horizontalHeader());
        if (c != 12)
            QVERIFY2(grid->columnWidth(c) >= header->widestWordWidth(c), qPrintable(captions[c]));
    }
}

// Each columnMenu call builds a new menu with one checkable action per column, checked when the
// column is shown. Triggering an action toggles its column.
void AssetViewTest::headerMenuShowsAndHidesColumns()
{
    data::Connection connection;
    data::Query adoQuery11(connection, u"ADOQuery11"_qs);
    TForm3 form(adoQuery11);
    QTableView *grid = form.cxGrid1();

    std::unique_ptr<QMenu> menu = form.columnMenu();
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 21);
    QCOMPARE(actions[12]->text(), u"DEG.ART.FON"_qs);
    QVERIFY(!actions[12]->isChecked());
    QVERIFY(actions[0]->isChecked());

    actions[12]->trigger();
    actions[0]->trigger();
    QVERIFY(!grid->isColumnHidden(12));
    QVERIFY(grid->isColumnHidden(0));
    // A freshly built menu reflects the toggled state.
    QVERIFY(form.columnMenu()->actions()[12]->isChecked());
}

void AssetViewTest::followsTheReportDataSet()
{
    testing::StandinServer::Options options;
    options.seedDemo = true;
    testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    data::Query adoQuery11(connection, u"ADOQuery11"_qs);
    TForm3 form(adoQuery11);
    form.resize(1200, 600);
    form.showView();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *grid = form.cxGrid1();

    adoQuery11.setSql(u"USE VEZ_001_2024\n"_qs + reports::detailedReportQuery(u"2024"_qs));
    adoQuery11.open();
    // The seeded demo's 2024 detailed report gives 160 rows.
    QCOMPARE(grid->model()->rowCount(), 160);
    // Narrowing the description column to 120 px makes the long text wrap.
    grid->setColumnWidth(1, 120);

    // The long description of DMB-0007 wraps: its row grows once it is in view.
    int longRow = -1;
    for (int r = 0; r < 160 && longRow < 0; ++r)
        if (grid->model()->index(r, 0).data().toString() == u"DMB-0007"_qs)
            longRow = r;
    QVERIFY(longRow >= 0);
    grid->scrollTo(grid->model()->index(longRow, 1), QAbstractItemView::PositionAtTop);
    // QTRY because the row grows only after the scroll brings it into view, not at once.
    QTRY_VERIFY(grid->rowHeight(longRow) > grid->verticalHeader()->defaultSectionSize());

    // A later report replaces the rows; the columns keep their layout.
    adoQuery11.setSql(reports::summaryReportQuery(u"2024"_qs));
    // Setting new SQL alone empties the grid, before open() runs.
    QCOMPARE(grid->model()->rowCount(), 0);
    adoQuery11.open();
    QCOMPARE(grid->model()->rowCount(), 40);
    // The stored 196, the hand-set 120 and the hidden column 12 all survive the change of rows.
    QCOMPARE(grid->columnWidth(0), 196);
    QCOMPARE(grid->columnWidth(1), 120);
    QVERIFY(grid->isColumnHidden(12));

    // Shown again: still one window, brought to the front.
    form.showView();
    // Calling showView again leaves the one form visible.
    QVERIFY(form.isVisible());
}

QTEST_MAIN(AssetViewTest)
#include "tst_assetView.moc"

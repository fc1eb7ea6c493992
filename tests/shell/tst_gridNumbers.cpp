// Numbers in the grids as a Turkish user reads them: run under tr_TR.UTF-8.
#include "reports/ui/Forms3.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "shell/Unit1.h"
#include "tests/support/InTemporaryDirectory.h"
#include "results/ui/Unit2.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QtTest>

using namespace yorsabat;
using data::FieldInfo;
using data::FieldType;
using data::ResultSet;

namespace {

// One row of a coefficient and an amount, under the given field names.
std::unique_ptr<ResultSet> numbers(const QString &coefficientField, const QString &amountField)
{
    // Both columns are Decimal and share the same two size arguments; only the field names change
    // from row to row.
    FieldInfo coefficient{coefficientField, FieldType::Decimal, 28, 9};
    FieldInfo amount{amountField, FieldType::Decimal, 28, 9};
    auto rows = std::make_unique<ResultSet>(std::vector<FieldInfo>{coefficient, amount});
    // One row, with each value given as text with "." so it is stored exactly: column 0 is the
    // coefficient and column 1 the amount.
    rows->appendDecimal(0, u"1.123456789");
    rows->appendDecimal(1, u"-12345678.91");
    return rows;
}

// Looks a column up by its header text, since a grid may caption a field differently (Form3 shows
// "DÜZ.KATSAYI" for DMHDUZKATSAYI1). Returns -1 when no header matches.
int columnOf(const QAbstractItemModel *model, const QString &header)
{
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            return c;
    return -1;
}

// The number in the cell shows on one line, whole: the cell's text area is
// at least as wide as the text, so it neither wraps nor ends in "...".
bool shownWhole(QTableView *grid, const QModelIndex &index)
{
    // Padding is taken as the focus-frame horizontal margin plus one pixel on each side. Example:
    // a margin of 2 gives 2 * (2 + 1) = 6 pixels.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const int textWidth = grid->fontMetrics().horizontalAdvance(index.data().toString());
    // True when the cell's width, less that padding, holds the whole text on one line.
    return grid->visualRect(index).width() - margin >= textWidth;
}

} // namespace

class GridNumbersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void grids_data();
    void grids();
    void form3HeadersShowWholeCaptions();
    void copyingGivesTheExactValue();
};

// This stops the whole run early when the locale is not Turkish, because every expected cell text
// uses "," as the decimal point.
void GridNumbersTest::initTestCase()
{
    // CTest runs this under LC_ALL=tr_TR.UTF-8.
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
}

// Each row names a grid, the field names loaded into it, the headers it should show, and the cell
// texts expected. The Form2 grids and DBGrid2 show all nine decimals with a comma and no group
// separators. Form3 rounds to four places: 1.123456789 becomes 1,1235 and -12345678.91 becomes
// -12345678,9100.
void GridNumbersTest::grids_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("coefficientField");
    QTest::addColumn<QString>("amountField");
    QTest::addColumn<QString>("coefficientHeader");
    QTest::addColumn<QString>("amountHeader");
    QTest::addColumn<QString>("coefficientText");
    QTest::addColumn<QString>("amountText");
    QTest::newRow("Form2 top grid") << "DBGrid1"
                                    << "KATSAYI"
                                    << "TUTAR"
                                    << "KATSAYI"
                                    << "TUTAR"
                                    << "1,123456789"
                                    << "-12345678,91";
    QTest::newRow("Form2 bottom grid") << "cxGrid1DBTableView1"
                                       << "MUHHARSIRANO"
                                       << "MUHHARTUTAR"
                                       << "MUHHARSIRANO"
                                       << "MUHHARTUTAR"
                                       << "1,123456789"
                                       << "-12345678,91";
    // Four decimal places, as the report data set holds them.
    QTest::newRow("Form3") << "Form3"
                           << "DMHDUZKATSAYI1"
                           << "DMKGIRTUTAR"
                           << "DÜZ.KATSAYI"
                           << "TUTAR"
                           << "1,1235"
                           << "-12345678,9100";
    QTest::newRow("DBGrid2") << "DBGrid2"
                             << "name"
                             << "TUTAR"
                             << "name"
                             << "TUTAR"
                             << "1,123456789"
                             << "-12345678,91";
}

void GridNumbersTest::grids()
{
    QFETCH(QString, grid);
    QFETCH(QString, coefficientField);
    QFETCH(QString, amountField);
    QFETCH(QString, coefficientHeader);
    QFETCH(QString, amountHeader);
    QFETCH(QString, coefficientText);
    QFETCH(QString, amountText);

    // The main window's settings file is read from and written to a fresh folder for this test.
    testing::InTemporaryDirectory wd;
    TRuZovi1 main;
    std::unique_ptr<QWidget> window;
    QTableView *view = nullptr;
    data::Query *query = nullptr;
    // Each grid sits in a different window and is fed by a different query of the main window:
    // Form3 by ADOQuery11, DBGrid2 by ADOQuery3 on the main window itself, and Form2's two grids
    // by ADOQuery1. window owns the separate form and stays null for DBGrid2.
    if (grid == u"Form3") {
        auto form = std::make_unique<TForm3>(main.ADOQuery11());
        form->move(0, 0);
        form->resize(1200, 400);
        view = form->cxGrid1();
        query = &main.ADOQuery11();
        window = std::move(form);
    } else if (grid == u"DBGrid2") {
        view = main.tableGrid();
        query = &main.ADOQuery3();
    } else {
        auto form = std::make_unique<TForm2>(main.ADOQuery1());
        view = grid == u"DBGrid1" ? form->DBGrid1() : form->cxGrid1DBTableView1();
        query = &main.ADOQuery1();
        window = std::move(form);
    }
    // Whichever window holds the grid is shown, so that the grid is laid out before widths are
    // measured.
    QWidget *shown = window ? window.get() : static_cast<QWidget *>(&main);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // The result arrives after the grid is on screen, as it would from a query run later.
    query->adoptResult(numbers(coefficientField, amountField));

    QAbstractItemModel *model = view->model();
    const int coefficient = columnOf(model, coefficientHeader);
    const int amount = columnOf(model, amountHeader);
    QVERIFY(coefficient >= 0 && amount >= 0);
    QCOMPARE(model->index(0, coefficient).data().toString(), coefficientText);
    QCOMPARE(model->index(0, amount).data().toString(), amountText);
    // Neither broken across lines nor cut short, once the grid has laid out.
    QTRY_VERIFY(shownWhole(view, model->index(0, coefficient)));
    QTRY_VERIFY(shownWhole(view, model->index(0, amount)));
    // What is kept stays exact.
    QCOMPARE(query->result()->asText(0, 0), QStringLiteral("1.123456789"));
}

// Form3 with no data: every visible column's header must be tall enough for its caption when
// wrapped within the column.
void GridNumbersTest::form3HeadersShowWholeCaptions()
{
    data::Connection connection;
    data::Query adoQuery11(connection, QStringLiteral("ADOQuery11"));
    TForm3 form(adoQuery11);
    form.move(0, 0);
    form.resize(1200, 400);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *grid = form.cxGrid1();
    QHeaderView *header = grid->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics metrics = header->fontMetrics();
    // "DUZ.ONC.AKTFF", one word wider than its stored width, widens its column
    // rather than breaking inside the word.
    const int duzOnc = columnOf(grid->model(), QStringLiteral("DUZ.ONC.AKTFF"));
    // The column, less the header margin on both sides, must hold the caption on one line.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("DUZ.ONC.AKTFF")) <= grid->columnWidth(duzOnc) - 2 * margin);
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
        // A height of 1 << 20 leaves room for any number of lines, so boundingRect returns the
        // full wrapped height. The width is the column less both margins and two more pixels.
        const QRect needed = metrics.boundingRect(QRect(0, 0, grid->columnWidth(c) - 2 * margin - 2, 1 << 20),
                                                  Qt::TextWrapAnywhere, caption);
        // QTRY_VERIFY2 waits for the header to grow, and on failure reports the caption with the
        // height it has and the height it needs.
        QTRY_VERIFY2(header->height() >= needed.height(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(caption).arg(header->height()).arg(needed.height())));
    }
}

// The cell shows four places, yet Copy must put the full nine-decimal value, with the Turkish
// comma, on the clipboard.
void GridNumbersTest::copyingGivesTheExactValue()
{
    data::Connection connection;
    data::Query adoQuery11(connection, QStringLiteral("ADOQuery11"));
    TForm3 form(adoQuery11);
    form.move(0, 0);
    form.resize(1200, 400);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    adoQuery11.adoptResult(numbers(QStringLiteral("DMHDUZKATSAYI1"), QStringLiteral("DMKGIRTUTAR")));
    QTableView *grid = form.cxGrid1();
    const QModelIndex cell = grid->model()->index(0, columnOf(grid->model(), QStringLiteral("DÜZ.KATSAYI")));
    QCOMPARE(cell.data().toString(), QStringLiteral("1,1235"));
    grid->setCurrentIndex(cell);
    grid->setFocus();
    // Clearing the clipboard first means an old text cannot pass the comparison.
    QApplication::clipboard()->clear();
    QTest::keySequence(grid, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1,123456789"));
}

QTEST_MAIN(GridNumbersTest)
#include "tst_gridNumbers.moc"

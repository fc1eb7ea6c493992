/*
 * Tests CombinedResult, which gathers result sets from several databases into one grid with a
 * leading VERITABANI column naming each row's database. The first result accepted fixes the other
 * columns. Later results are matched to them by name, whatever their order or letter case. A
 * result with other columns is refused with a message naming the odd column, and none of its rows
 * are added. Each accepted result that has rows raises one rowsInserted signal, and clear() lets
 * the next result set the columns anew.
 */
#include "run/CombinedResult.h"

#include <QSignalSpy>
#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;
using data::FieldInfo;
using data::FieldType;
using data::ResultSet;

namespace {

// Rows of a code (the text column KOD) and an amount (the other, decimal(18,2)),
// columns in the order given.
std::unique_ptr<ResultSet> rows(QStringList names, const QList<QPair<QString, QString>> &values)
{
    // Every column except one named kod (in any case) becomes Decimal with precision 18 and scale
    // 2; kod becomes Text with zero sizes.
    std::vector<FieldInfo> fields;
    for (const QString &name : names) {
        const bool amount = name.compare(QLatin1String("kod"), Qt::CaseInsensitive) != 0;
        fields.push_back({name, amount ? FieldType::Decimal : FieldType::Text, amount ? 18 : 0, amount ? 2 : 0, 0});
    }
    auto result = std::make_unique<ResultSet>(fields);
    // Only two columns are handled. When the first name is not kod, the amount sits at index 0 and
    // the code at 1, so {"tutar", "kod"} writes the code to column 1.
    const bool amountFirst = names.first().compare(QLatin1String("kod"), Qt::CaseInsensitive) != 0;
    // The amount is appended as text, so the decimal keeps the digits as written, e.g.
    // "12345678.91".
    for (const auto &[code, amount] : values) {
        result->appendText(amountFirst ? 1 : 0, code);
        result->appendDecimal(amountFirst ? 0 : 1, amount);
    }
    return result;
}

// Reads row r as shown texts across all columnCount() columns, the database name first.
QStringList row(const CombinedResult &combined, int r)
{
    QStringList cells;
    for (int c = 0; c < combined.columnCount(); ++c)
        cells.append(combined.index(r, c).data().toString());
    return cells;
}

} // namespace

class CombinedResultTest : public QObject
{
    Q_OBJECT

private slots:
    void databasesSideBySide();
};

void CombinedResultTest::databasesSideBySide()
{
    CombinedResult combined;
    // Counts rowsInserted so the test can tell which add() calls put rows into the model.
    QSignalSpy inserted(&combined, &QAbstractItemModel::rowsInserted);

    QVERIFY(combined.add("VEZ_001_2024", rows({"KOD", "TUTAR"}, {{"A1", "12345678.91"}, {"A2", "-0.5"}})).isEmpty());
    // An empty result with the same columns is accepted but inserts nothing, which is why only two
    // signals are expected below.
    QVERIFY(combined.add("VEZ_002_2024", rows({"KOD", "TUTAR"}, {})).isEmpty()); // no rows, same columns
    // Same names in another order and letter case: matched by name.
    QVERIFY(combined.add("VEZ_003_2024", rows({"tutar", "kod"}, {{"C1", "7"}})).isEmpty());
    // Other columns: refused, nothing of it shown.
    const QString refused = combined.add("VEZ_004_2024", rows({"KOD", "ADET"}, {{"D1", "1"}}));
    QVERIFY2(refused.contains(QStringLiteral("ADET")), qPrintable(refused));

    // Three columns: VERITABANI, then KOD and TUTAR from the first result.
    QCOMPARE(combined.columnCount(), 3);
    QCOMPARE(combined.headerData(0, Qt::Horizontal).toString(), QStringLiteral("VERITABANI"));
    QCOMPARE(combined.headerData(2, Qt::Horizontal).toString(), QStringLiteral("TUTAR"));
    // 2 rows from 001 + 0 from 002 + 1 from 003; the refused 004 adds none.
    QCOMPARE(combined.rowCount(), 3);
    // The empty 002 counts as a database; the refused 004 does not.
    QCOMPARE(combined.databaseCount(), 3);
    QCOMPARE(row(combined, 0), QStringList({"VEZ_001_2024", "A1", "12345678.91"}));
    QCOMPARE(row(combined, 1), QStringList({"VEZ_001_2024", "A2", "-0.5"}));
    QCOMPARE(row(combined, 2), QStringList({"VEZ_003_2024", "C1", "7"}));
    // Past the last row, data() gives an invalid QVariant.
    QCOMPARE(combined.index(3, 0).data(), QVariant());

    // Rows appear as each database's result arrives.
    QCOMPARE(inserted.count(), 2);
    // The signal's arguments are parent, first and last, so 003's single row went in at row 2
    // alone.
    QCOMPARE(inserted.at(1).at(1).toInt(), 2);
    QCOMPARE(inserted.at(1).at(2).toInt(), 2);

    combined.clear();
    QCOMPARE(combined.rowCount(), 0);
    QCOMPARE(combined.columnCount(), 0);
    // After clearing, the next result sets the columns anew.
    QVERIFY(combined.add("VEZ_004_2024", rows({"KOD", "ADET"}, {{"D1", "1"}})).isEmpty());
    // The same result refused before is now accepted, and its ADET column takes position 2.
    QCOMPARE(combined.headerData(2, Qt::Horizontal).toString(), QStringLiteral("ADET"));
}

QTEST_GUILESS_MAIN(CombinedResultTest)
#include "tst_combinedResult.moc"

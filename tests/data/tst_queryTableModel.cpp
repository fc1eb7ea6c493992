/*
 * Tests a table model that shows whatever result a Query currently holds. The model reads rows and
 * fields through the query, resets each time the query adopts or drops a result, and formats
 * cells: decimals as exact text (trimmed, or rounded to a set number of places), date-times day
 * first, numbers aligned right. A helper builds a two-row, four-field result that each test hands
 * to the query with adoptResult. Fixed columns given at construction are matched to result fields
 * by name regardless of case, and their count holds whether or not a result is open.
 */
#include "core/CellRoles.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/QueryTableModel.h"
#include "data/ResultSet.h"
#include "core/Error.h"

#include <QSignalSpy>
#include <QTest>

using namespace yorsabat::data;
using namespace yorsabat::data;

namespace {

// Values are appended field by field, and a row is complete after its fourth field. Row 1 holds a
// NULL in the second field and a zero decimal. Row 0's date-time falls at midnight, so the model
// shows it without a time.
std::unique_ptr<ResultSet> assets()
{
    std::vector<FieldInfo> fields(4);
    fields[0].name = QStringLiteral("DMKKOD");
    fields[1].name = QStringLiteral("DMKCINSI");
    fields[2].name = QStringLiteral("DMKGIRTUTAR");
    // Precision 28 and scale 9 match the nine fraction digits appended below; the model shows
    // "12500.500000000" as "12500.5".
    fields[2].type = FieldType::Decimal;
    fields[2].precision = 28;
    fields[2].scale = 9;
    fields[3].name = QStringLiteral("DMKGIRTARIH");
    fields[3].type = FieldType::DateTime;
    auto rs = std::make_unique<ResultSet>(std::move(fields));
    rs->appendText(0, u"D-001");
    rs->appendText(1, u"Çalışma masası");
    rs->appendDecimal(2, u"12500.500000000");
    rs->appendDateTime(3, QDateTime(QDate(2024, 3, 18), QTime(0, 0), Qt::UTC));
    rs->appendText(0, u"D-002");
    rs->appendNull(1);
    rs->appendDecimal(2, u"0.000000000");
    rs->appendDateTime(3, QDateTime(QDate(2024, 12, 31), QTime(17, 5, 9), Qt::UTC));
    return rs;
}

} // namespace

class TestQueryTableModel : public QObject
{
    Q_OBJECT
private slots:
    void showsEveryColumnOfTheOpenResult();
    void fixedColumnsFoundByName();
    void followsTheQuery();
    void requireField();
    void decimalPlaces_data();
    void decimalPlaces();
};

// A model with no fixed columns over a closed query has no rows or columns. Once the query adopts
// the fixture, the model shows all four fields in order, with headers taken from the field names.
void TestQueryTableModel::showsEveryColumnOfTheOpenResult()
{
    Connection connection;
    Query query(connection, QStringLiteral("ADOQuery1"));
    QueryTableModel model(query);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);

    query.adoptResult(assets());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("DMKCINSI"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("Çalışma masası"));
    // Trailing fraction zeros go, and so does a bare point: "12500.500000000" shows as "12500.5"
    // and "0.000000000" as "0".
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("12500.5"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("0"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString()); // NULL
    // Dates read day first; a time only where there is one.
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("18.03.2024"));
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("31.12.2024 17:05:09"));
    // Alignment is read as flags, so only the horizontal bit is checked: right for the decimal,
    // left for text.
    QVERIFY(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    QVERIFY(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);
    // Row 5 lies beyond the two rows, so data gives an invalid QVariant instead of failing.
    QVERIFY(!model.data(model.index(5, 0)).isValid());
}

void TestQueryTableModel::fixedColumnsFoundByName()
{
    Connection connection;
    Query query(connection, QStringLiteral("ADOQuery11"));
    // Each pair is a field name and a header title. An empty title shows the name itself, as
    // DMHYIL does at column 1. "dmkgirtutar" finds DMKGIRTUTAR despite the case.
    QueryTableModel model(query, {{QStringLiteral("dmkgirtutar"), QStringLiteral("Giriş Tutarı")},
                                  {QStringLiteral("DMHYIL"), {}},
                                  {QStringLiteral("DMKKOD"), {}}});
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Giriş Tutarı"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("DMHYIL"));

    query.adoptResult(assets());
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("12500.5"));
    QVERIFY(!model.data(model.index(0, 1)).isValid()); // not in the result: empty cells
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("D-002"));
}

// The query is held in a unique_ptr, so the test can destroy it while the model that refers to it
// is still alive.
void TestQueryTableModel::followsTheQuery()
{
    Connection connection;
    auto query = std::make_unique<Query>(connection, QStringLiteral("ADOQuery1"));
    QueryTableModel model(*query);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    query->adoptResult(assets());
    // Each adopted result gives exactly one modelReset; setSql closing the result gives the
    // second.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 2);

    query->setSql(QStringLiteral("SELECT 1")); // setting the text closes the result
    QCOMPARE(resets.size(), 2);
    QVERIFY(!query->isOpen());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);

    query->adoptResult(assets());
    // After this, the model must answer as if no result were open.
    query.reset(); // the query goes first: the model must not read its result
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

// requireField throws a yorsabat::Error naming the query and the field while no result is open.
// With a result open it returns the field index, matched regardless of case: "dmkcinsi" gives 1.
void TestQueryTableModel::requireField()
{
    Connection connection;
    Query query(connection, QStringLiteral("ADOQuery3"));
    try {
        query.requireField(u"name");
        QFAIL("no error while closed");
    } catch (const yorsabat::Error &e) {
        QCOMPARE(e.message(), QStringLiteral("ADOQuery3: Field 'name' not found."));
    }
    query.adoptResult(assets());
    QCOMPARE(query.requireField(u"dmkcinsi"), 1);
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, query.requireField(u"name"));
}

// With places at -1 the exact text shows. Otherwise the value is rounded half away from zero and
// padded to that many places. Example: "9.99995" at 4 places carries into the whole part and gives
// "10.0000", and "-0.00001" rounds to zero and loses its sign. The 17-digit row keeps every whole
// digit, more than a double holds exactly.
void TestQueryTableModel::decimalPlaces_data()
{
    QTest::addColumn<QString>("held"); // the exact decimal text
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("shown");
    QTest::newRow("as held") << "1.123456789" << -1 << "1.123456789";
    QTest::newRow("rounded down") << "1.123449999" << 4 << "1.1234";
    QTest::newRow("half away from zero") << "0.00005" << 4 << "0.0001";
    QTest::newRow("negative half") << "-1.23455" << 4 << "-1.2346";
    QTest::newRow("carry into the whole part") << "9.99995" << 4 << "10.0000";
    QTest::newRow("padded") << "1500" << 4 << "1500.0000";
    QTest::newRow("no sign on a rounded zero") << "-0.00001" << 4 << "0.0000";
    QTest::newRow("beyond a double's digits") << "12345678901234567.12345" << 2 << "12345678901234567.12";
    QTest::newRow("whole places") << "2.5" << 0 << "3";
}

void TestQueryTableModel::decimalPlaces()
{
    QFETCH(QString, held);
    QFETCH(int, places);
    QFETCH(QString, shown);
    // The default locale is restored to the system one at the end of the test.
    QLocale::setDefault(QLocale::c()); // "." here; the Turkish comma is the grids' test
    Connection connection;
    Query query(connection, QStringLiteral("ADOQuery11"));
    QueryTableModel model(query);
    model.setDecimalPlaces(places);
    // FieldInfo is brace-initialised in the order name, type, precision, scale.
    auto rows = std::make_unique<ResultSet>(std::vector<FieldInfo>{{QStringLiteral("X"), FieldType::Decimal, 38, 9}});
    rows->appendDecimal(0, held);
    query.adoptResult(std::move(rows));
    QCOMPARE(model.index(0, 0).data().toString(), shown);
    // The exact-text role ignores the places setting and matches the stored text; the number role
    // marks the cell as numeric.
    QCOMPARE(model.index(0, 0).data(yorsabat::ExactTextRole).toString(), query.result()->asText(0, 0));
    QVERIFY(model.index(0, 0).data(yorsabat::NumberCellRole).toBool());
    QLocale::setDefault(QLocale::system());
}

QTEST_GUILESS_MAIN(TestQueryTableModel)
#include "tst_queryTableModel.moc"

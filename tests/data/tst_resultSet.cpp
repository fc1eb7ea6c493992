/*
 * Tests a result store kept field by field. Values are appended one field at a time, and a row
 * counts once every field has its value. Readers convert each cell to text, integer, float or
 * date-time under fixed rules. Decimals are kept as normalized exact text, so asText keeps every
 * digit, while asFloat parses that text. NULLs read as empty text, zero or an invalid date-time.
 * Bad values and out-of-range indexes raise yorsabat::Error. The failing row edits shown here
 * leave the stored rows as they were.
 */
#include "data/ResultSet.h"
#include "core/Error.h"

#include <QTest>

using namespace yorsabat::data;
using namespace yorsabat::data;

namespace {

// Every decimal field here is named AMOUNT; the error tests look for that name in the messages.
FieldInfo decimalField(int precision, int scale)
{
    FieldInfo f;
    f.name = QStringLiteral("AMOUNT");
    f.type = FieldType::Decimal;
    f.precision = precision;
    f.scale = scale;
    return f;
}

// Precision and scale keep the FieldInfo defaults.
FieldInfo plainField(const QString &name, FieldType type)
{
    FieldInfo f;
    f.name = name;
    f.type = type;
    return f;
}

} // namespace

class TestResultSet : public QObject
{
    Q_OBJECT
private slots:
    void decimalsStayExact_data();
    void decimalsStayExact();
    void invalidDecimalIsRefused();
    void integerReading_data();
    void integerReading();
    void floatReading_data();
    void floatReading();
    void dateTimes_data();
    void dateTimes();
    void textsKeepEveryCharacter();
    void largeResultsKeepEveryValue();
    void nullsReadAsEmptyZeroInvalid();
    void rowCountAndFieldLookup();
    void outOfRangeIsAnError();
    void editedRowsReadAsWritten();
};

// These rows show how decimal text is normalized. Leading zeros are stripped ("-00012…" becomes
// "-12…"), a missing leading zero is added (".5000" becomes "0.5"), and trailing fraction zeros
// and a bare point are dropped ("1500.00" becomes "1500"). Negative zero becomes "0". The scale
// does not cut digits: "1.005" at scale 2 stays "1.005". Each asFloat value is the nearest double
// to the text.
void TestResultSet::decimalsStayExact_data()
{
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("asFloat");

    QTest::newRow("trailing zeros dropped") << 18 << 9 << "-12345678.910000000"
                                            << "-12345678.91" << -12345678.91;
    QTest::newRow("whole number loses the point") << 18 << 2 << "1500.00"
                                                  << "1500" << 1500.0;
    QTest::newRow("no leading zero from driver") << 10 << 4 << ".5000"
                                                 << "0.5" << 0.5;
    QTest::newRow("negative below one") << 10 << 4 << "-.0001"
                                        << "-0.0001" << -0.0001;
    QTest::newRow("negative zero") << 10 << 2 << "-0.00"
                                   << "0" << 0.0;
    QTest::newRow("zero") << 10 << 2 << "0.00"
                          << "0" << 0.0;
    QTest::newRow("scale zero") << 10 << 0 << "42"
                                << "42" << 42.0;
    QTest::newRow("money") << 19 << 4 << "922337203685477.5807"
                           << "922337203685477.5807" << 922337203685477.5807;
    QTest::newRow("18 digits fit") << 18 << 0 << "999999999999999999"
                                   << "999999999999999999" << 999999999999999999.0;
    // All 38 digits survive as text except the trailing zero. The float only has to match the
    // nearest double.
    QTest::newRow("38 digits kept as text")
        << 38 << 10 << "1234567890123456789012345678.1234567890"
        << "1234567890123456789012345678.123456789" << 1234567890123456789012345678.123456789;
    QTest::newRow("wide negative") << 38 << 2 << "-00012345678901234567890.10"
                                   << "-12345678901234567890.1" << -12345678901234567890.1;
    QTest::newRow("more digits than the scale") << 10 << 2 << "1.005"
                                                << "1.005" << 1.005;
    QTest::newRow("a float's nearest is not used") << 20 << 2 << "0.10"
                                                   << "0.1" << 0.1;
}

void TestResultSet::decimalsStayExact()
{
    QFETCH(int, precision);
    QFETCH(int, scale);
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(double, asFloat);

    // One value in a one-field set completes one row.
    ResultSet rs({decimalField(precision, scale)});
    rs.appendDecimal(0, input);
    QCOMPARE(rs.rowCount(), 1);
    QVERIFY(!rs.isNull(0, 0));
    QCOMPARE(rs.asText(0, 0), text);
    QCOMPARE(rs.asFloat(0, 0), asFloat);
}

// Every form here is refused, among them the empty string, a lone sign, a comma, an exponent and
// two points. Each error names the field. None of them adds a row, so the count stays 0.
void TestResultSet::invalidDecimalIsRefused()
{
    ResultSet rs({decimalField(10, 2)});
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("-"), QStringLiteral("1,5"), QStringLiteral("1e5"),
                               QStringLiteral("abc"), QStringLiteral("1.2.3")}) {
        try {
            rs.appendDecimal(0, bad);
            QFAIL(qPrintable(QStringLiteral("accepted '%1'").arg(bad)));
        } catch (const yorsabat::Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("AMOUNT")), qPrintable(e.message()));
        }
    }
    QCOMPARE(rs.rowCount(), 0);
}

// Text is trimmed, then read with an optional sign across the full qint64 range, so
// "9223372036854775808", one past the maximum, fails. A decimal counts only when its fraction is
// zero ("120.00" gives 120, while "120.50" fails). A float must be whole and in range, and 1e19
// exceeds the qint64 maximum of about 9.22e18.
void TestResultSet::integerReading_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("expected");

    // The type travels through the data table as an int and is cast back to FieldType below.
    const int text = int(FieldType::Text), dec = int(FieldType::Decimal), flt = int(FieldType::Float);
    QTest::newRow("text of digits") << text << "00123" << true << qint64(123);
    QTest::newRow("text with sign") << text << "-45" << true << qint64(-45);
    QTest::newRow("padded char column") << text << "  7   " << true << qint64(7);
    QTest::newRow("largest int64") << text << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest int64") << text << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("text overflow") << text << "9223372036854775808" << false << qint64(0);
    QTest::newRow("text with letters") << text << "12a" << false << qint64(0);
    QTest::newRow("empty text") << text << "" << false << qint64(0);
    QTest::newRow("text of a fraction") << text << "1.5" << false << qint64(0);
    QTest::newRow("decimal whole") << dec << "120.00" << true << qint64(120);
    QTest::newRow("decimal negative whole") << dec << "-3" << true << qint64(-3);
    QTest::newRow("decimal fraction") << dec << "120.50" << false << qint64(0);
    QTest::newRow("float whole") << flt << "2" << true << qint64(2);
    QTest::newRow("float fraction") << flt << "2.25" << false << qint64(0);
    QTest::newRow("float too large") << flt << "1e19" << false << qint64(0);
}

void TestResultSet::integerReading()
{
    QFETCH(int, type);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(qint64, expected);

    // The field name differs by kind (AMOUNT for decimals, KOD otherwise), and the error message
    // must contain it.
    FieldInfo f =
        type == int(FieldType::Decimal) ? decimalField(18, 2) : plainField(QStringLiteral("KOD"), FieldType(type));
    ResultSet rs({f});
    // Each kind is appended with its own call. Float text is first turned into a double, so "1e19"
    // arrives as a number.
    if (f.type == FieldType::Decimal)
        rs.appendDecimal(0, value);
    else if (f.type == FieldType::Float)
        rs.appendFloat(0, value.toDouble());
    else
        rs.appendText(0, value);

    if (ok) {
        QCOMPARE(rs.asInteger(0, 0), expected);
    } else {
        try {
            rs.asInteger(0, 0);
            QFAIL("no error");
        } catch (const yorsabat::Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("not a valid integer")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(f.name), qPrintable(e.message()));
        }
    }
}

// Only a point separates the fraction; the comma form and a word both throw.
void TestResultSet::floatReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("expected");
    QTest::newRow("point") << "12.5" << true << 12.5;
    QTest::newRow("integer") << "-3" << true << -3.0;
    QTest::newRow("comma") << "12,5" << false << 0.0;
    QTest::newRow("word") << "yok" << false << 0.0;
}

void TestResultSet::floatReading()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, expected);
    // The second field makes each row complete. A float 0.1 reads back as the short text "0.1",
    // not as the digits of its binary value.
    ResultSet rs({plainField(QStringLiteral("T"), FieldType::Text), plainField(QStringLiteral("F"), FieldType::Float)});
    rs.appendText(0, text);
    rs.appendFloat(1, 0.1);
    QCOMPARE(rs.asText(0, 1), QStringLiteral("0.1"));
    if (ok)
        QCOMPARE(rs.asFloat(0, 0), expected);
    else
        QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.asFloat(0, 0));
}

// Date-times become "yyyy-MM-dd HH:mm:ss", and milliseconds are added only when nonzero, padded to
// three digits: 70 ms gives ".070". A local-time value keeps its wall-clock fields rather than
// being shifted.
void TestResultSet::dateTimes_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC) << "2024-01-31 00:00:00";
    QTest::newRow("with seconds") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58), Qt::UTC)
                                  << "2024-12-31 23:59:58";
    QTest::newRow("milliseconds") << QDateTime(QDate(2024, 2, 29), QTime(8, 5, 3, 70), Qt::UTC)
                                  << "2024-02-29 08:05:03.070";
    QTest::newRow("local time keeps wall time")
        << QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime) << "2024-03-31 02:30:00";
    QTest::newRow("old date") << QDateTime(QDate(1753, 1, 1), QTime(0, 0), Qt::UTC) << "1753-01-01 00:00:00";
}

void TestResultSet::dateTimes()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    ResultSet rs({plainField(QStringLiteral("TARIH"), FieldType::DateTime)});
    rs.appendDateTime(0, value);
    QCOMPARE(rs.asText(0, 0), text);
    // The value reads back marked UTC, with its date and time fields unchanged; asInteger on a
    // date-time throws.
    const QDateTime back = rs.asDateTime(0, 0);
    QCOMPARE(back.timeSpec(), Qt::UTC);
    QCOMPARE(back.date(), value.date());
    QCOMPARE(back.time(), value.time());
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.asInteger(0, 0));

    // A text column holding the same text reads back as that date-time.
    ResultSet texts({plainField(QStringLiteral("S"), FieldType::Text)});
    texts.appendText(0, text);
    // This second row holds a day-first text, which asDateTime refuses.
    texts.appendText(0, QStringLiteral("31.01.2024"));
    QCOMPARE(texts.asDateTime(0, 0), back);
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, texts.asDateTime(1, 0));
}

// An empty string is stored as a value, not as NULL. The 70000-character text and the embedded NUL
// both come back whole. storageBytes is at least two bytes per UTF-16 unit of the long text,
// 140000.
void TestResultSet::textsKeepEveryCharacter()
{
    const QString turkish = QStringLiteral("ĞÜŞİÖÇğüşıöç demirbaş");
    const QString longText(70000, QChar(u'ş'));
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    ResultSet rs({plainField(QStringLiteral("ACIKLAMA"), FieldType::Text)});
    rs.appendText(0, turkish);
    rs.appendText(0, QString());
    rs.appendNull(0);
    rs.appendText(0, longText);
    rs.appendText(0, withNul);
    QCOMPARE(rs.rowCount(), 5);
    QCOMPARE(rs.asText(0, 0), turkish);
    QVERIFY(!rs.isNull(1, 0));
    QCOMPARE(rs.asText(1, 0), QString());
    QVERIFY(rs.isNull(2, 0));
    QCOMPARE(rs.asText(3, 0), longText);
    QCOMPARE(rs.asText(4, 0), withNul);
    QVERIFY(rs.storageBytes() >= std::size_t(longText.size()) * 2);
}

void TestResultSet::largeResultsKeepEveryValue()
{
    // Enough rows and characters to fill several storage chunks, with texts
    // of every length (one longer than a whole chunk) and NULLs between them.
    ResultSet rs({plainField(QStringLiteral("N"), FieldType::Integer), plainField(QStringLiteral("T"), FieldType::Text),
                  decimalField(18, 2)});
    // Row 150001 holds 1,500,003 characters. Because 150001 % 10 is 1, it never collides with the
    // NULL rows.
    const qint64 rows = 200000, huge = 150001;
    const QString big = QString(1500000, QChar(u'Ğ')) + QStringLiteral("son");
    // The digits of r are repeated r % 13 times, so row 0 and every multiple of 13 store an empty,
    // non-NULL text.
    auto textOf = [](qint64 r) { return QString::number(r).repeated(int(r % 13)); };
    for (qint64 r = 0; r < rows; ++r) {
        rs.appendInteger(0, r * 3);
        if (r == huge)
            rs.appendText(1, big);
        else if (r % 10 == 7)
            rs.appendNull(1);
        else
            rs.appendText(1, textOf(r));
        rs.appendDecimal(2, QString::number(r) + QStringLiteral(".5"));
    }
    QCOMPARE(rs.rowCount(), rows);
    for (qint64 r = 0; r < rows; ++r) {
        QCOMPARE(rs.asInteger(r, 0), r * 3);
        if (r == huge)
            QCOMPARE(rs.asText(r, 1), big);
        else if (r % 10 == 7)
            QVERIFY(rs.isNull(r, 1));
        else if (rs.asText(r, 1) != textOf(r))
            QFAIL(qPrintable(QStringLiteral("row %1: '%2'").arg(r).arg(rs.asText(r, 1))));
        // r + 0.5 is exact in a double at these sizes, so == is a fair comparison.
        if (rs.asFloat(r, 2) != double(r) + 0.5)
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(r).arg(rs.asText(r, 2))));
    }
}

void TestResultSet::nullsReadAsEmptyZeroInvalid()
{
    // Rows 0, 3, … 129 are NULL, 44 in all.
    ResultSet rs({plainField(QStringLiteral("I"), FieldType::Integer), decimalField(18, 2),
                  plainField(QStringLiteral("D"), FieldType::DateTime),
                  plainField(QStringLiteral("T"), FieldType::Text)});
    // 130 rows so the bitmap spans several words; every third row NULL.
    for (int r = 0; r < 130; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (r % 3 == 0) {
                rs.appendNull(c);
                continue;
            }
            switch (c) {
            case 0:
                rs.appendInteger(c, r);
                break;
            case 1:
                rs.appendDecimal(c, QString::number(r) + QStringLiteral(".25"));
                break;
            case 2:
                rs.appendDateTime(c, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addDays(r));
                break;
            case 3:
                rs.appendText(c, QString::number(r));
                break;
            }
        }
    }
    QCOMPARE(rs.rowCount(), 130);
    for (int r = 0; r < 130; ++r) {
        const bool null = r % 3 == 0;
        for (int c = 0; c < 4; ++c)
            QCOMPARE(rs.isNull(r, c), null);
        if (null) {
            QCOMPARE(rs.asText(r, 0), QString());
            QCOMPARE(rs.asInteger(r, 0), 0);
            QCOMPARE(rs.asFloat(r, 1), 0.0);
            QVERIFY(!rs.asDateTime(r, 2).isValid());
            // An integer read of a NULL text field gives 0 instead of throwing.
            QCOMPARE(rs.asInteger(r, 3), 0);
        } else {
            QCOMPARE(rs.asInteger(r, 0), r);
            QCOMPARE(rs.asText(r, 1), QString::number(r) + QStringLiteral(".25"));
            QCOMPARE(rs.asDateTime(r, 2).date(), QDate(2024, 1, 1).addDays(r));
            QCOMPARE(rs.asInteger(r, 3), r);
        }
    }
}

// fieldIndex ignores case and gives -1 when nothing matches, even for a prefix such as "DMHYI". An
// integer field reads as its digits through asText. Appending text to field 1 once the row is
// complete throws.
void TestResultSet::rowCountAndFieldLookup()
{
    ResultSet rs({plainField(QStringLiteral("DMKKOD"), FieldType::Text),
                  plainField(QStringLiteral("DmhYil"), FieldType::Integer)});
    QCOMPARE(rs.fieldCount(), 2);
    QCOMPARE(rs.fieldIndex(u"dmkkod"), 0);
    QCOMPARE(rs.fieldIndex(u"DMHYIL"), 1);
    QCOMPARE(rs.fieldIndex(u"DMHYI"), -1);
    QCOMPARE(rs.rowCount(), 0);
    rs.appendText(0, u"A");
    QCOMPARE(rs.rowCount(), 0); // the second column has no value yet
    rs.appendInteger(1, 2024);
    QCOMPARE(rs.rowCount(), 1);
    QCOMPARE(rs.asText(0, 1), QStringLiteral("2024"));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.appendText(1, u"x"));

    // An empty field list gives zero rows, and every lookup returns -1.
    ResultSet none({});
    QCOMPARE(none.rowCount(), 0);
    QCOMPARE(none.fieldIndex(u"x"), -1);
}

void TestResultSet::outOfRangeIsAnError()
{
    // Indexes are checked on every side: the row past the one stored, a negative row, the column
    // past the one field, and field(2).
    ResultSet rs({plainField(QStringLiteral("A"), FieldType::Integer)});
    rs.appendInteger(0, 1);
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.asText(1, 0));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.asText(-1, 0));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.asInteger(0, 1));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.field(2));
}

void TestResultSet::editedRowsReadAsWritten()
{
    // The edits run on three rows, r0 to r2. After the replace the order is r0, Şişli, r2. The
    // insert at 0 puts "yeni" first, and the insert at rowCount appends "son". Removing index 3
    // then drops r2.
    FieldInfo amount = decimalField(28, 9);
    ResultSet rs({plainField(QStringLiteral("T"), FieldType::Text), plainField(QStringLiteral("N"), FieldType::Integer),
                  amount, plainField(QStringLiteral("D"), FieldType::DateTime)});
    const QDateTime day(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 3; ++i) {
        rs.appendText(0, QStringLiteral("r%1").arg(i));
        rs.appendInteger(1, i);
        rs.appendDecimal(2, QStringLiteral("%1.5").arg(i));
        rs.appendDateTime(3, day.addDays(i));
    }
    auto column = [&rs](int c) {
        QStringList values;
        for (std::int64_t r = 0; r < rs.rowCount(); ++r)
            values << (rs.isNull(r, c) ? QStringLiteral("NULL") : rs.asText(r, c));
        return values;
    };

    // value() gives each kind as the editor writes it back.
    QCOMPARE(rs.value(1, 1), QVariant(qlonglong(1)));
    QCOMPARE(rs.value(1, 2), QVariant(QStringLiteral("1.5")));
    QCOMPARE(rs.value(1, 3), QVariant(day.addDays(1)));

    // A null QVariant stores NULL in that field, as in the integer field here.
    rs.replaceRow(1, {QStringLiteral("Şişli"), QVariant(), QStringLiteral("12345678.91"), day});
    rs.insertRow(0, {QStringLiteral("yeni"), qlonglong(9), QVariant(), QVariant()});
    // "-0.000000001" uses all nine places of scale 9 and is kept exactly.
    rs.insertRow(rs.rowCount(), {QStringLiteral("son"), qlonglong(10), QStringLiteral("-0.000000001"), day});
    rs.removeRow(3); // "r2"
    QCOMPARE(column(0), (QStringList{"yeni", "r0", "Şişli", "son"}));
    QCOMPARE(column(1), (QStringList{"9", "0", "NULL", "10"}));
    QCOMPARE(column(2), (QStringList{"NULL", "0.5", "12345678.91", "-0.000000001"}));
    QCOMPARE(rs.asDateTime(2, 3), day);

    // A row that does not fit leaves the result as it was.
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.replaceRow(0, {QStringLiteral("x"), QStringLiteral("not a number"),
                                                                QVariant(), QVariant()}));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.replaceRow(0, {QStringLiteral("too few")}));
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, rs.removeRow(4));
    QCOMPARE(column(0), (QStringList{"yeni", "r0", "Şişli", "son"}));
    QCOMPARE(column(1), (QStringList{"9", "0", "NULL", "10"}));
}

QTEST_GUILESS_MAIN(TestResultSet)
#include "tst_resultSet.moc"

// Exact decimal text: the one-pass reading of the common case, the general
// split and its canonical form, the scaled value written back, integer text.
#include "data/DecimalText.h"

#include <QtTest>

#include <limits>

using namespace yorsabat::data::decimal;

class TestDecimalText : public QObject
{
    Q_OBJECT
private slots:
    void readDecimal_data();
    void readDecimal();
    void scaledToText_data();
    void scaledToText();
    void parseInteger_data();
    void parseInteger();
};

void TestDecimalText::readDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scale");
    // Only used when quick is true.
    QTest::addColumn<bool>("quick");        // read in one pass to a scaled integer
    QTest::addColumn<qint64>("scaled");     // its value when quick
    QTest::addColumn<QString>("canonical"); // the general path's form; empty: not a number
    QTest::newRow("plain") << "12.5" << 2 << true << qint64(1250) << "12.5";
    QTest::newRow("zeros around") << "-0012.3400" << 4 << true << qint64(-123400) << "-12.34";
    QTest::newRow("no integer digits") << ".5" << 1 << true << qint64(5) << "0.5";
    QTest::newRow("point without fraction") << "1." << 0 << true << qint64(1) << "1";
    QTest::newRow("negative zero") << "-0.00" << 2 << true << qint64(0) << "0";
    // 8 integer digits plus 9 scale digits makes 17 digits, so it fits: 12345678.91 × 10^9 =
    // 12345678910000000.
    QTest::newRow("amount at scale 9") << "12345678.91" << 9 << true << qint64(12345678910000000) << "12345678.91";
    QTest::newRow("18 digits") << "999999999999999999" << 0 << true << qint64(999999999999999999)
                               << "999999999999999999";
    // The quick path stops at 18 digits even though 10^18 would fit in int64. Wider input is read
    // only by splitDecimal.
    QTest::newRow("19 digits go the long way")
        << "1000000000000000000" << 0 << false << qint64(0) << "1000000000000000000";
    // 12 integer digits plus scale 9 makes 21 digits, beyond the quick path's width.
    QTest::newRow("too wide at the scale") << "123456789012.5" << 9 << false << qint64(0) << "123456789012.5";
    // A nonzero digit past the scale cannot be kept, so the quick path declines. Zeros past the
    // scale, as in the next row, are dropped and it still succeeds.
    QTest::newRow("more digits than the scale") << "1.234" << 2 << false << qint64(0) << "1.234";
    QTest::newRow("trailing zeros past the scale") << "1.2300" << 2 << true << qint64(123) << "1.23";
    // Blanks and a '+' sign are left to the general path, which accepts them.
    QTest::newRow("blanks") << " 42 " << 0 << false << qint64(0) << "42";
    QTest::newRow("plus sign") << "+7" << 0 << false << qint64(0) << "7";
    QTest::newRow("empty") << "" << 0 << false << qint64(0) << "";
    QTest::newRow("sign alone") << "-" << 0 << false << qint64(0) << "";
    QTest::newRow("point alone") << "." << 0 << false << qint64(0) << "";
    QTest::newRow("exponent") << "1e5" << 0 << false << qint64(0) << "";
    QTest::newRow("two points") << "1.2.3" << 2 << false << qint64(0) << "";
}

void TestDecimalText::readDecimal()
{
    QFETCH(QString, text);
    QFETCH(int, scale);
    QFETCH(bool, quick);
    QFETCH(qint64, scaled);
    QFETCH(QString, canonical);

    // Both start at -1, so a row that reports success without writing a value shows up as a
    // mismatch. The Latin-1 copy checks that the 8-bit reader agrees with the UTF-16 one.
    std::int64_t fromUtf16 = -1, fromLatin1 = -1;
    const QByteArray latin1 = text.toLatin1();
    QCOMPARE(quickScaledDecimal(text.utf16(), text.size(), scale, fromUtf16), quick);
    QCOMPARE(quickScaledDecimal(latin1.constData(), latin1.size(), scale, fromLatin1), quick);
    if (quick) {
        QCOMPARE(fromUtf16, scaled);
        QCOMPARE(fromLatin1, scaled);
        QCOMPARE(yorsabat::data::decimal::scaledToText(scaled, scale), canonical); // and back
    }

    // negative starts true, so positive rows check that splitDecimal sets it rather than leaving
    // it as it was.
    bool negative = true;
    QStringView whole, frac;
    const bool number = splitDecimal(text, negative, whole, frac);
    QCOMPARE(number, !canonical.isEmpty());
    if (number)
        QCOMPARE(decimalText(negative, whole, frac), canonical);
}

void TestDecimalText::scaledToText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("expected");
    const qint64 min = std::numeric_limits<qint64>::min(), max = std::numeric_limits<qint64>::max();
    QTest::newRow("zero") << qint64(0) << 0 << "0";
    QTest::newRow("zero at a scale") << qint64(0) << 9 << "0";
    QTest::newRow("fraction") << qint64(1250) << 2 << "12.5";
    QTest::newRow("whole at a scale") << qint64(100) << 2 << "1";
    QTest::newRow("below one") << qint64(-5) << 2 << "-0.05";
    QTest::newRow("smallest int64") << min << 0 << "-9223372036854775808";
    // The magnitude of the smallest int64 does not fit as a positive int64, so this row checks the
    // extreme negative value at full scale.
    QTest::newRow("smallest int64 at 18") << min << 18 << "-9.223372036854775808";
    QTest::newRow("largest int64 at 18") << max << 18 << "9.223372036854775807";
}

void TestDecimalText::scaledToText()
{
    QFETCH(qint64, value);
    QFETCH(int, scale);
    QFETCH(QString, expected);
    QCOMPARE(yorsabat::data::decimal::scaledToText(value, scale), expected);
}

void TestDecimalText::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("blanks and sign") << "  -123 " << true << qint64(-123);
    QTest::newRow("plus") << "+5" << true << qint64(5);
    QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    // Both limits are checked from each side: the exact extreme must parse and one beyond it must
    // fail.
    QTest::newRow("one past the largest") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("one past the smallest") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign alone") << "-" << false << qint64(0);
    QTest::newRow("letters") << "12a" << false << qint64(0);
    // A decimal point is refused even when the fraction is zero.
    QTest::newRow("fraction") << "1.0" << false << qint64(0);
}

void TestDecimalText::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    std::int64_t read = 0;
    QCOMPARE(yorsabat::data::decimal::parseInteger(text, read), ok);
    if (ok)
        QCOMPARE(read, value);
}

QTEST_GUILESS_MAIN(TestDecimalText)
#include "tst_decimalText.moc"

// What an edit of a result reads from text: where the rows come from (the
// statement) and the values typed into cells.
#include "data/ResultSet.h"
#include "data/SqlTypes.h"
#include "core/Error.h"
#include "results/CellText.h"
#include "results/SelectSource.h"

#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::data;
using namespace yorsabat::results;
using data::FieldInfo;
using data::FieldType;

// Data-driven Qt test of three functions that need no server: readSelectSource, parseCellText and
// cellEditText. Each `_data` slot adds named rows, and its partner slot runs once per row, reading
// the row's values with QFETCH.
class EditingTextTest : public QObject
{
    Q_OBJECT

private slots:
    void singleTableSelects_data();
    void singleTableSelects();
    void notFromOneTable_data();
    void notFromOneTable();
    void parsedValues_data();
    void parsedValues();
    void refusedValues_data();
    void refusedValues();
    void editTextRoundTrips_data();
    void editTextRoundTrips();
};

void EditingTextTest::singleTableSelects_data()
{
    QTest::addColumn<QString>("sql");
    // The three name parts are joined with dots, so a part left empty shows as two dots next to
    // each other, as in "..SABITLER".
    QTest::addColumn<QString>("table");    // database.schema.table as found
    // Items are listed in select-list order and joined with commas; a star wins over a column
    // name.
    QTest::addColumn<QString>("items");    // '*' for a star, the column, '-' for an expression

    // No database or schema is named, so both parts come back empty. The statement's trailing
    // blank, its WHERE and its ORDER BY do not stop it from counting as one table.
    QTest::newRow("canned query") << "SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY SABITKONU "
                                  << "..SABITLER" << "*";
    // Each item yields the underlying column, not the alias. `[b c] AS x` gives "b c" and `t.d y`
    // gives "d". In `e = f` the name on the left is the alias, so the item gives "f". Arithmetic,
    // literals, NULL and variables give no column, shown as "-". The subquery in WHERE and `ORDER
    // BY 1` do not make the statement refuse.
    QTest::newRow("columns, aliases, expression")
        << "select a, [b c] AS x, t.d y, e = f, g + 1 AS h, 'lit', NULL, @v from dbo.T t where a in (select 1) order by 1"
        << ".dbo.T" << "a,b c,d,f,-,-,-,-";
    // The nested block comment is skipped as a whole and the line comment ends at its newline.
    // Inside brackets, "]]" becomes a single "]", giving `My]Table`. TOP (10), `t.*`, the alias,
    // the table hint and the closing semicolon are all accepted.
    QTest::newRow("top, hints, three-part name, comments")
        << "/* a /* nested */ comment */ SELECT TOP (10) t.* -- the rows\n FROM [VEZ_001_2024].[dbo].[My]]Table] AS t WITH (NOLOCK);"
        << "VEZ_001_2024.dbo.My]Table" << "*";
    // `db..T` gives database "db" and an empty schema. JOIN and GROUP BY inside string literals
    // must not be taken as keywords, and the `N'...'` item counts as an expression.
    QTest::newRow("db..table, strings with keywords") << "SELECT N'a JOIN b', x FROM db..T WHERE y = 'GROUP BY'"
                                                      << "db..T" << "-,x";
    // LEFT and RIGHT appear here as functions, in the select list and in WHERE. They must not be
    // read as joins or aggregates; `LEFT(a, 2)` is an expression item.
    QTest::newRow("functions that are not aggregates") << "SELECT LEFT(a, 2) AS k, a FROM T WHERE RIGHT(a, 1) = 'x'"
                                                       << "..T" << "-,a";
}

void EditingTextTest::singleTableSelects()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(QString, items);
    const SelectSource source = readSelectSource(sql);
    // When the statement is refused, the reason becomes the failure message.
    QVERIFY2(source.singleTable(), qPrintable(source.reason));
    QCOMPARE(source.database + u'.' + source.schema + u'.' + source.table, table);
    QStringList read;
    for (const SelectSource::Item &item : source.items)
        read << (item.star ? QStringLiteral("*") : item.column.isEmpty() ? QStringLiteral("-") : item.column);
    QCOMPARE(read.join(u','), items);
}

void EditingTextTest::notFromOneTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reason");
    // One reason is shared by every text that is not a single plain SELECT: two statements, a
    // second SELECT, SELECT INTO, an unclosed string and empty text.
    const QString notOne = QStringLiteral("metin tek bir SELECT deyimi değil");
    // The JOIN form names the keyword in parentheses. A comma join gets the same wording without
    // the suffix, and CROSS APPLY also gets the JOIN form.
    const QString joined = QStringLiteral("birden çok tablo birleştiriliyor (JOIN)");
    QTest::newRow("join") << "SELECT * FROM A JOIN B ON A.x = B.x" << joined;
    QTest::newRow("left join") << "SELECT * FROM A a LEFT OUTER JOIN B b ON a.x = b.x" << joined;
    QTest::newRow("comma join") << "SELECT * FROM A, B" << "birden çok tablo birleştiriliyor";
    QTest::newRow("cross apply") << "SELECT * FROM A CROSS APPLY f(A.x)" << joined;
    QTest::newRow("group by") << "SELECT a FROM T GROUP BY a" << "GROUP BY ile satırlar gruplanıyor";
    // Aggregate reasons name the function in capitals even when it was typed in lower case:
    // `count(*)` gives COUNT. A window function is reported by its OVER.
    QTest::newRow("aggregate") << "SELECT count(*) FROM T" << "toplama işlevi var (COUNT)";
    QTest::newRow("window") << "SELECT a, ROW_NUMBER() OVER (ORDER BY a) FROM T" << "toplama işlevi var (OVER)";
    QTest::newRow("distinct") << "SELECT DISTINCT a FROM T" << "DISTINCT ile aynı satırlar birleştiriliyor";
    QTest::newRow("union") << "SELECT a FROM T UNION SELECT a FROM U" << "UNION ile sonuçlar birleştiriliyor";
    QTest::newRow("subquery") << "SELECT * FROM (SELECT a FROM T) x" << "satırlar bir alt sorgudan geliyor";
    QTest::newRow("no table") << "SELECT 1 AS a" << "satırlar bir tablodan gelmiyor";
    QTest::newRow("temporary table") << "SELECT * FROM #t" << "satırlar geçici bir tablodan geliyor";
    // A four-part name means another server, and the reason quotes the full name.
    QTest::newRow("linked server") << "SELECT * FROM srv.db.dbo.T" << "tablo başka bir sunucuda (srv.db.dbo.T)";
    // A newline alone, with no semicolon, is enough to separate the two statements.
    QTest::newRow("two statements") << "UPDATE T SET a = 1\nSELECT * FROM T" << notOne;
    QTest::newRow("a second select") << "SELECT * FROM T; SELECT * FROM U" << notOne;
    QTest::newRow("select into") << "SELECT * INTO U FROM T" << notOne;
    QTest::newRow("unclosed string") << "SELECT * FROM T WHERE a = 'x" << notOne;
    QTest::newRow("empty") << "" << notOne;
}

void EditingTextTest::notFromOneTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    // Only the reason text is compared, and it must match exactly.
    QCOMPARE(readSelectSource(sql).reason, reason);
}

namespace {

// Builds a field named "C"; refusal messages quote this name. Precision, scale and size default to
// 0 when a row does not need them.
FieldInfo field(FieldType type, int odbcType, int precision = 0, int scale = 0, int size = 0)
{
    FieldInfo f;
    f.name = QStringLiteral("C");
    f.type = type;
    f.odbcType = odbcType;
    f.precision = precision;
    f.scale = scale;
    f.size = size;
    return f;
}

// Turkish uses a comma for decimals and a point for grouping; US English uses the opposite.
const QLocale kTurkish(QLocale::Turkish, QLocale::Turkey);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

} // namespace

void EditingTextTest::parsedValues_data()
{
    QTest::addColumn<FieldInfo>("field");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    // decimal(28,9) allows 28 − 9 = 19 whole digits and 9 decimals. Decimals come back as
    // normalised QString text rather than double, so the 19 + 9 digit row keeps every digit.
    const FieldInfo money = field(FieldType::Decimal, sqltype::decimal, 28, 9);
    const FieldInfo date = field(FieldType::DateTime, sqltype::dateTime);
    const FieldInfo text = field(FieldType::Text, sqltype::nvarchar, 0, 0, 12);
    QTest::newRow("decimal, Turkish comma") << money << kTurkish << "12345678,91" << QVariant(QStringLiteral("12345678.91"));
    // A point is accepted as the decimal mark even under Turkish. The next rows show that "1.234"
    // and full point grouping are still read as thousands.
    QTest::newRow("decimal, point under Turkish") << money << kTurkish << "12345678.91" << QVariant(QStringLiteral("12345678.91"));
    // The normalised text drops trailing zeros: "1.234.567,50" becomes "1234567.5".
    QTest::newRow("decimal, Turkish groups") << money << kTurkish << "1.234.567,50" << QVariant(QStringLiteral("1234567.5"));
    QTest::newRow("Turkish '1.234' is a thousand") << money << kTurkish << "1.234" << QVariant(QStringLiteral("1234"));
    QTest::newRow("decimal, English groups") << money << kEnglish << "-1,234.5" << QVariant(QStringLiteral("-1234.5"));
    QTest::newRow("decimal, 19 + 9 digits exact") << money << kEnglish << "1234567890123456789.123456789"
                                                  << QVariant(QStringLiteral("1234567890123456789.123456789"));
    // The sign and the trailing zeros of a zero are dropped, leaving "0".
    QTest::newRow("decimal zero") << money << kTurkish << "-0,000" << QVariant(QStringLiteral("0"));
    // Blank input for a decimal gives a null value. Compare the text row below, where empty input
    // stays an empty string.
    QTest::newRow("decimal emptied") << money << kTurkish << "  " << QVariant();
    // Floats come back as double. Every integer type, bit included, comes back as qlonglong.
    QTest::newRow("float") << field(FieldType::Float, sqltype::doublePrecision) << kTurkish << "2,5" << QVariant(2.5);
    QTest::newRow("bit") << field(FieldType::Integer, sqltype::bit) << kTurkish << "1" << QVariant(qlonglong(1));
    // -32768 is the lowest smallint and must be accepted.
    QTest::newRow("smallint") << field(FieldType::Integer, sqltype::smallInt) << kTurkish << "-32768"
                              << QVariant(qlonglong(-32768));
    // Under Turkish the day comes first: 5.6.2023 is 5 June. Dates come back as UTC QDateTime
    // values, at midnight when no time is given.
    QTest::newRow("date day first") << date << kTurkish << "5.6.2023"
                                    << QVariant(QDateTime(QDate(2023, 6, 5), QTime(0, 0), Qt::UTC));
    QTest::newRow("date and time") << date << kTurkish << "05/06/2023 14:30:15"
                                   << QVariant(QDateTime(QDate(2023, 6, 5), QTime(14, 30, 15), Qt::UTC));
    // ISO order is accepted under the Turkish locale as well.
    QTest::newRow("ISO date") << date << kTurkish << "2023-06-05" << QVariant(QDateTime(QDate(2023, 6, 5), QTime(0, 0), Qt::UTC));
    QTest::newRow("text emptied is the empty text") << text << kTurkish << "" << QVariant(QString(""));
    QTest::newRow("text keeps blanks and letters") << text << kTurkish << " İĞÜŞÇÖ ıi " << QVariant(QStringLiteral(" İĞÜŞÇÖ ıi "));
}

void EditingTextTest::parsedValues()
{
    QFETCH(FieldInfo, field);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QVariant parsed;
    try {
        // Any Error thrown while parsing becomes a failure carrying its message.
        parsed = parseCellText(text, field, locale);
    } catch (const Error &e) {
        QFAIL(qPrintable(e.message()));
    }
    // Null-ness is compared on its own, so a null result and an empty string are told apart
    // explicitly.
    QCOMPARE(parsed.isNull(), value.isNull());
    QCOMPARE(parsed, value);
}

void EditingTextTest::refusedValues_data()
{
    QTest::addColumn<FieldInfo>("field");
    QTest::addColumn<QString>("text");
    // decimal(10,2) allows 8 whole digits and 2 decimals. "1,234" has 3 decimals and "123456789"
    // has 9 whole digits, so both are refused.
    const FieldInfo money = field(FieldType::Decimal, sqltype::decimal, 10, 2);
    QTest::newRow("too many decimals") << money << "1,234";
    QTest::newRow("too many whole digits") << money << "123456789";
    QTest::newRow("two decimal points") << money << "1,2,3";
    // The last group of "12.34.5" has a single digit, so it cannot be thousands grouping.
    QTest::newRow("bad grouping") << money << "12.34.5";
    QTest::newRow("letters") << money << "12a";
    QTest::newRow("exponent") << money << "1e5";
    QTest::newRow("tinyint above 255") << field(FieldType::Integer, sqltype::tinyInt) << "256";
    // 2147483648 is one past the largest int.
    QTest::newRow("int above its range") << field(FieldType::Integer, sqltype::integer) << "2147483648";
    QTest::newRow("integer with a fraction") << field(FieldType::Integer, sqltype::bigInt) << "1,5";
    QTest::newRow("bit 2") << field(FieldType::Integer, sqltype::bit) << "2";
    // Read day first, 31 cannot be a month.
    QTest::newRow("month first") << field(FieldType::DateTime, sqltype::dateTime) << "12.31.2024";
    // datetime starts in 1753, so a 1700 date falls outside its range.
    QTest::newRow("before datetime's range") << field(FieldType::DateTime, sqltype::dateTime) << "01.01.1700";
    QTest::newRow("text too long") << field(FieldType::Text, sqltype::nvarchar, 0, 0, 3) << "abcd";
}

void EditingTextTest::refusedValues()
{
    QFETCH(FieldInfo, field);
    QFETCH(QString, text);
    try {
        parseCellText(text, field, kTurkish);
        // QFAIL records the failure and returns from the function instead of throwing, so the
        // catch below cannot swallow it.
        QFAIL("accepted");
    } catch (const Error &e) {
        // Only the prefix with the quoted column name is checked; the reason after the colon
        // differs from row to row.
        QVERIFY2(e.message().startsWith(QStringLiteral("\"C\" sütununa bu değer yazılamaz: ")), qPrintable(e.message()));
    }
}

void EditingTextTest::editTextRoundTrips_data()
{
    QTest::addColumn<FieldInfo>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("turkish");
    // A scale-9 decimal is shown without padding zeros and with the Turkish comma.
    QTest::newRow("decimal") << field(FieldType::Decimal, sqltype::decimal, 28, 9)
                             << QVariant(QStringLiteral("-12345678.91")) << "-12345678,91";
    // 0.1 is shown in its shortest form, which parses back to the same double.
    QTest::newRow("float") << field(FieldType::Float, sqltype::doublePrecision) << QVariant(0.1) << "0,1";
    // A midnight value is shown as a date only, with zero-padded day and month.
    QTest::newRow("date") << field(FieldType::DateTime, sqltype::dateTime)
                          << QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)) << "29.02.2024";
    // A time is added only when it is not midnight, and milliseconds appear only when present.
    QTest::newRow("date-time with milliseconds")
        << field(FieldType::DateTime, sqltype::dateTime)
        << QVariant(QDateTime(QDate(2024, 2, 29), QTime(8, 5, 1, 250), Qt::UTC)) << "29.02.2024 08:05:01.250";
    // NULL is shown as empty text, and empty text parses back to NULL for an integer field.
    QTest::newRow("NULL") << field(FieldType::Integer, sqltype::integer) << QVariant() << "";
}

void EditingTextTest::editTextRoundTrips()
{
    QFETCH(FieldInfo, field);
    QFETCH(QVariant, value);
    QFETCH(QString, turkish);
    // The value is shown as edit text, and that text must parse back to the same value under the
    // same field and locale.
    const QString text = cellEditText(value, field, kTurkish);
    QCOMPARE(text, turkish);
    QCOMPARE(parseCellText(text, field, kTurkish), value);
}

// No GUI application is needed, since nothing here creates widgets.
QTEST_GUILESS_MAIN(EditingTextTest)
#include "tst_editingText.moc"

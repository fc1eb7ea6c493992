// The demo instance read back with SQLite: the databases, the documented rows
// other tests rely on, the consistency of the generated ones, and the size knob.
#include "reports/ReportQueries.h"
#include "standin/DemoSeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cmath>
#include <optional>

using yorsabat::standin::writeDemoInstance;

namespace {

// A read-only SQLite connection; values come back as SQLite's text of them,
// NULL as a null QString.
class Reader
{
public:
    // Opens the file read-only, so no test can change the seeded files through this class. On
    // failure the message is kept for error(), and the destructor still closes the handle.
    explicit Reader(const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    ~Reader() { sqlite3_close(m_db); }

    // Holds the last open or prepare failure. Failures while stepping through rows are not
    // recorded here.
    QString error() const { return m_error; }

    // Returns every column of every row as text. A prepare failure returns an empty list, the same
    // as a query with no rows, so callers that care must check error(). Rows end at the first step
    // result that is not a row.
    QList<QStringList> rows(const QString &sql)
    {
        QList<QStringList> result;
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return result;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // A NULL column becomes a null QString, which isNull can tell apart from an empty
                // string.
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                    row.append(QString());
                else
                    row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
            }
            result.append(row);
        }
        sqlite3_finalize(stmt);
        return result;
    }

    // Returns the first column of the first row. If there is none, it returns the text "<no row>",
    // so a comparison against a real value fails and shows why.
    QString value(const QString &sql)
    {
        const QList<QStringList> all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QStringLiteral("<no row>") : all.first().first();
    }

    // toInt gives 0 for "<no row>" or any text that is not a number, so a failed count reads as
    // zero.
    int count(const QString &sql) { return value(sql).toInt(); }

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

// The eleven database files the seeding must write. The loops below treat only the VEZ_0 names and
// the name containing spaces as company databases.
const QStringList allDatabases = {
    QStringLiteral("PERSONEL_TAKIP"), QStringLiteral("VEZ ARSIV 2022"), QStringLiteral("VEZ_001_2023"),
    QStringLiteral("VEZ_001_2024"),   QStringLiteral("VEZ_002_2024"),   QStringLiteral("VEZ_003_2024"),
    QStringLiteral("VEZ_004_2024"),   QStringLiteral("VEZ_005_2024"),   QStringLiteral("VEZ_MASTER"),
    QStringLiteral("VEZ_MASTERSB"),   QStringLiteral("VEZ_MASTERV8"),
};

// QDir::Name already sorts the names. The second sort uses the same comparison as the expected
// list, so the two lists line up.
QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    names.sort();
    return names;
}

// Each database is a file named after it with .sqlite added, spaces kept as they are.
QString dbFile(const QString &dir, const QString &database)
{
    return dir + QLatin1Char('/') + database + QStringLiteral(".sqlite");
}

// Hashes the whole file with SHA-256. A file that cannot be opened yields an empty array.
QByteArray digestOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Allows just over half a cent of difference. For example, "2913739.11" is near 2913739.115 but
// not near 2913739.116.
bool near(const QString &a, double b) { return std::fabs(a.toDouble() - b) < 0.0051; }

} // namespace

class DemoSeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writesEveryDatabaseAndFiveMatchTheDefaultPattern();
    void declaresSqlServerTypes_data();
    void declaresSqlServerTypes();
    void keepsTheKnownCards_data();
    void keepsTheKnownCards();
    void keepsTheKnownQuartersOfTheFirstAsset_data();
    void keepsTheKnownQuartersOfTheFirstAsset();
    void detailedReportOfTheYearShowsTheDocumentedRows();
    void quartersFollowOneAnother();
    void settingsCompareNumerically_data();
    void settingsCompareNumerically();
    void voucherBreakdownGroupsTheDuplicateLine();

    void sameDataOnEveryRun();
    void sizeKnobGivesThatManyRows_data();
    void sizeKnobGivesThatManyRows();
    void rejectsBadInput_data();
    void rejectsBadInput();
    void reseedingReplacesDemoFilesOnly();

private:
    // One seeded instance is shared by the read-only tests. m_company is its VEZ_001_2024 file,
    // which holds the documented rows.
    QTemporaryDir m_dir;
    QString m_company;
};

void DemoSeedTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Seeds once with the default size. An empty string means success; otherwise the string is the
    // error message.
    const std::string error = writeDemoInstance(m_dir.path().toStdString());
    QVERIFY2(error.empty(), error.c_str());
    m_company = dbFile(m_dir.path(), QStringLiteral("VEZ_001_2024"));
}

void DemoSeedTest::writesEveryDatabaseAndFiveMatchTheDefaultPattern()
{
    QStringList expected;
    for (const QString &name : allDatabases)
        expected.append(name + QStringLiteral(".sqlite"));
    expected.sort();
    QCOMPARE(filesIn(m_dir.path()), expected); // no temporary files left either

    // The names go through SQLite's LIKE, which treats this pattern as SQL Server does.
    Reader memory(QStringLiteral(":memory:"));
    QStringList values;
    for (const QString &name : allDatabases)
        values.append(QStringLiteral("('%1')").arg(name));
    // The names go in as a VALUES list inside a CTE. Underscore matches any one character, so
    // VEZ_001_2023, VEZ ARSIV 2022 and the master names fail only because 2024 does not follow a
    // separator.
    const QList<QStringList> matching = memory.rows(
        QStringLiteral("WITH d(name) AS (VALUES %1) SELECT name FROM d WHERE name LIKE 'VEZ_%_2024%' ORDER BY name")
            .arg(values.join(QLatin1Char(','))));
    QCOMPARE(matching, (QList<QStringList>{
                           {"VEZ_001_2024"}, {"VEZ_002_2024"}, {"VEZ_003_2024"}, {"VEZ_004_2024"}, {"VEZ_005_2024"}}));

    // Every company database holds the four tables, and some rows in each.
    for (const QString &name : allDatabases) {
        // The four other names are not company databases and are skipped.
        if (!name.startsWith(QLatin1String("VEZ_0")) && !name.startsWith(QLatin1String("VEZ ")))
            continue;
        Reader db(dbFile(m_dir.path(), name));
        // A missing table counts as 0, because the prepare fails and value returns the marker
        // text.
        for (const char *table : {"DEMKART", "DEMHAR", "SABITLER", "MUHHAR"})
            QVERIFY2(db.count(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) > 0,
                     qPrintable(name + QLatin1Char(' ') + QLatin1String(table)));
    }
}

void DemoSeedTest::declaresSqlServerTypes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::newRow("code") << "DEMKART"
                          << "DMKKOD"
                          << "varchar(40)";
    QTest::newRow("description") << "DEMKART"
                                 << "DMKCINSI"
                                 << "varchar(80)";
    QTest::newRow("amount") << "DEMKART"
                            << "DMKGIRTUTAR"
                            << "decimal(28,9)";
    QTest::newRow("entry date") << "DEMKART"
                                << "DMKGIRTARIH"
                                << "datetime";
    QTest::newRow("left flag") << "DEMKART"
                               << "DMKCIKISFLAG"
                               << "tinyint";
    QTest::newRow("year") << "DEMHAR"
                          << "DMHYIL"
                          << "int";
    QTest::newRow("quarter 4 value") << "DEMHAR"
                                     << "DMHDUZSONAKTIF4"
                                     << "decimal(28,9)";
    QTest::newRow("coefficient") << "DEMHAR"
                                 << "DMHDUZKATSAYI2"
                                 << "decimal(28,9)";
    QTest::newRow("settings subject") << "SABITLER"
                                      << "SABITKONU"
                                      << "smallint";
    QTest::newRow("ledger text") << "MUHHAR"
                                 << "MUHHARACIKLAMA"
                                 << "nvarchar(200)";
    QTest::newRow("ledger line") << "MUHHAR"
                                 << "MUHHARSIRANO"
                                 << "int";
}

void DemoSeedTest::declaresSqlServerTypes()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, type);
    Reader db(m_company);
    // SQLite spells a plain int "INT".
    QCOMPARE(db.value(QStringLiteral("SELECT type FROM pragma_table_info('%1') WHERE name='%2'").arg(table, column))
                 .toLower(),
             type);
    // Three key columns plus ten value columns for each of four quarters make 3 + 40 = 43 columns.
    if (table == QLatin1String("DEMHAR")) // the key columns and ten kinds of value for each of four quarters
        QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM pragma_table_info('DEMHAR')")), 3 + 40);
}

void DemoSeedTest::keepsTheKnownCards_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("card"); // DMKCINSI .. DMKCIKISFLAG as text
    QTest::addColumn<int>("demharRows");
    // demharRows is the number of DEMHAR rows for the card. It is 0 for the land card and 3 for
    // the card with a duplicated year row.
    QTest::newRow("above seven digits") << "DMB-0001" << QStringList{"Soğuk hava deposu soğutma ünitesi",
                                                                     "10",
                                                                     "2022-06-15 00:00:00.000",
                                                                     "12345678.91",
                                                                     "10",
                                                                     "2031",
                                                                     "0"}
                                        << 2;
    QTest::newRow("bought in December") << "DMB-0002" << QStringList{"Endüstriyel bulaşık makinesi (Merkez)",
                                                                     "20",
                                                                     "2024-12-16 00:00:00.000",
                                                                     "845000",
                                                                     "5",
                                                                     "2028",
                                                                     "0"}
                                        << 1;
    QTest::newRow("left")
        << "DMB-0003" << QStringList{"Kamyonet (satıldı)", "25", "2019-04-02 00:00:00.000", "385000", "4", "2022", "1"}
        << 2;
    // A null QString at index 5 means DMKAMORTBITIS must be SQL NULL.
    QTest::newRow("NULL end")
        << "DMB-0005"
        << QStringList{"Yangın algılama sistemi", "10", "2021-09-01 00:00:00.000", "96000", "10", QString(), "0"} << 2;
    QTest::newRow("fifteen digits") << "DMB-0006" << QStringList{"İthal CNC işleme merkezi (EUR)",
                                                                 "10",
                                                                 "2024-03-05 00:00:00.000",
                                                                 "38417296.5842175",
                                                                 "10",
                                                                 "2033",
                                                                 "0"}
                                    << 1;
    QTest::newRow("Turkish letters")
        << "DMB-0007"
        << QStringList{QStringLiteral("İŞ GÜVENLİĞİ ÖLÇÜM ÇANTASI - ağır hizmet, çift sürgülü, ışıklı göstergeli"),
                       "20",
                       "2020-11-11 00:00:00.000",
                       "18750",
                       "5",
                       "2024",
                       "0"}
        << 2;
    QTest::newRow("duplicate year row")
        << "DMB-0008"
        << QStringList{"Çelik raf sistemi (Ankara Depo)", "10", "2018-05-20 00:00:00.000", "64000", "10", "2027", "0"}
        << 3;
    QTest::newRow("land") << "DMB-0009"
                          << QStringList{"Arsa - Gebze OSB", "0", "2016-08-30 00:00:00.000", "2750000", "0", "0", "0"}
                          << 0;
}

void DemoSeedTest::keepsTheKnownCards()
{
    QFETCH(QString, code);
    QFETCH(QStringList, card);
    QFETCH(int, demharRows);
    Reader db(m_company);
    const QList<QStringList> rows = db.rows(
        QStringLiteral("SELECT DMKCINSI,DMKAMORTYUZDE,DMKGIRTARIH,DMKGIRTUTAR,DMKAMORTSURE,DMKAMORTBITIS,DMKCIKISFLAG "
                       "FROM DEMKART WHERE DMKKOD='%1'")
            .arg(code));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), card);
    // Comparing the lists treats null and empty strings as equal, so whether index 5 is null is
    // compared on its own.
    QCOMPARE(rows.first().at(5).isNull(), card.at(5).isNull());
    QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM DEMHAR WHERE DMHDEMKOD='%1'").arg(code)), demharRows);
}

void DemoSeedTest::keepsTheKnownQuartersOfTheFirstAsset_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("quarters");
    QTest::newRow("asset before") << "DMHDUZONCAKTIF"
                                  << QStringList{"19912382.55", "22826121.66", "24975360.8", "26534647.5"};
    QTest::newRow("asset after") << "DMHDUZSONAKTIF"
                                 << QStringList{"22826121.66", "24975360.8", "26534647.5", "27751818.32"};
    QTest::newRow("asset difference") << "DMHAKTIFFARK"
                                      << QStringList{"2913739.11", "2149239.14", "1559286.7", "1217170.82"};
    QTest::newRow("fund") << "DMHDEGARTFON" << QStringList{"2330991.29", "1665660.34", "1169465.03", "882448.85"};
    QTest::newRow("accumulated before") << "DMHDUZONCBIRIK"
                                        << QStringList{"3982476.49", "5135877.35", "6243840.17", "7297028.03"};
    QTest::newRow("accumulated after") << "DMHDUZSONBIRIK"
                                       << QStringList{"4565224.31", "5619456.15", "6633661.84", "7631750"};
    QTest::newRow("accumulated difference")
        << "DMHBIRIKFARK" << QStringList{"582747.82", "483578.8", "389821.67", "334721.97"};
    QTest::newRow("set aside") << "DMHAYRILAN" << QStringList{"570653.04", "624384.02", "663366.19", "693795.46"};
    QTest::newRow("rate") << "DMHAMORTORAN" << QStringList{"2.5", "2.5", "2.5", "2.5"};
    QTest::newRow("coefficient") << "DMHDUZKATSAYI" << QStringList{"1.146328", "1.094157", "1.062433", "1.045871"};
}

void DemoSeedTest::keepsTheKnownQuartersOfTheFirstAsset()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, quarters);
    Reader db(m_company);
    // "%1" is replaced as plain text, so "%11" becomes the kind followed by "1", as in
    // DMHDUZONCAKTIF1 to DMHDUZONCAKTIF4. QString::arg would read %11 as a placeholder of its own.
    const QList<QStringList> rows =
        db.rows(QStringLiteral(
                    "SELECT %11,%12,%13,%14 FROM DEMHAR WHERE DMHDEMKOD='DMB-0001' AND DMHYIL=2024 AND DMHKKEGFLAG=0")
                    .replace(QLatin1String("%1"), kind));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), quarters);
}

void DemoSeedTest::detailedReportOfTheYearShowsTheDocumentedRows()
{
    Reader db(m_company);
    // The report query runs on SQLite unchanged. Checking the error first makes a failed prepare
    // show up here rather than as a wrong row count.
    const QList<QStringList> rows = db.rows(yorsabat::reports::detailedReportQuery(QStringLiteral("2024")));
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(rows.size(), 160);

    QMap<QString, QList<QStringList>> byAsset;
    for (const QStringList &row : rows)
        byAsset[row.at(0)].append(row.mid(8)); // DONEM and columns 10 to 21
    // Sorting the rows as strings orders them by the quarter digit at their front, 1 to 4.
    for (auto &quarters : byAsset)
        std::sort(quarters.begin(), quarters.end());

    // Only quarter 1 shows the before-adjustment values, and only quarter 4 shows the
    // after-adjustment ones and the last two totals; quarters 2 and 3 show 0 there. Quarter 4's
    // total 8325545.46 is 7631750 plus the set-aside 693795.46.
    QCOMPARE(
        byAsset.value(QStringLiteral("DMB-0001")),
        (QList<QStringList>{
            {"1", "19912382.55", "0", "2913739.11", "2330991.29", "3982476.49", "0", "582747.82", "570653.04", "2.5",
             "1.146328", "0", "0"},
            {"2", "0", "0", "2149239.14", "1665660.34", "0", "0", "483578.8", "624384.02", "2.5", "1.094157", "0", "0"},
            {"3", "0", "0", "1559286.7", "1169465.03", "0", "0", "389821.67", "663366.19", "2.5", "1.062433", "0", "0"},
            {"4", "0", "27751818.32", "1217170.82", "882448.85", "0", "7631750", "334721.97", "693795.46", "2.5",
             "1.045871", "8325545.46", "27751818.32"}}));
    // After-adjustment value 0 in the fourth quarter: the before-adjustment value instead.
    QCOMPARE(byAsset.value(QStringLiteral("DMB-0002")).value(3).mid(0, 3), (QStringList{"4", "0", "845000"}));
    QCOMPARE(byAsset.value(QStringLiteral("DMB-0002")).value(3).last(), QStringLiteral("845000"));
    // A NULL set-aside amount makes the fourth quarter's total NULL.
    QVERIFY(byAsset.value(QStringLiteral("DMB-0005")).value(3).at(8).isNull());
    // Index 8 of the row is the set-aside amount, and index 11 is the total built from it.
    QVERIFY(byAsset.value(QStringLiteral("DMB-0005")).value(3).at(11).isNull());
    QCOMPARE(byAsset.value(QStringLiteral("DMB-0008")).size(), 4); // duplicates dropped by UNION
    // These three cards must not appear in the report at all.
    for (const char *absent : {"DMB-0003", "DMB-0004", "DMB-0009"})
        QVERIFY2(!byAsset.contains(QLatin1String(absent)), absent);
}

// Every quarter of every company database is adjusted and depreciated the
// documented way: differences add up, the next quarter starts where the last
// one ended, nothing is depreciated beyond its value.
void DemoSeedTest::quartersFollowOneAnother()
{
    for (const QString &name : allDatabases) {
        if (!name.startsWith(QLatin1String("VEZ_0")) && !name.startsWith(QLatin1String("VEZ ")))
            continue;
        Reader db(dbFile(m_dir.path(), name));
        // Every DEMHAR row must belong to a card in DEMKART.
        QCOMPARE(
            db.count(QStringLiteral("SELECT count(*) FROM DEMHAR WHERE DMHDEMKOD NOT IN (SELECT DMKKOD FROM DEMKART)")),
            0);
        // Nine values per quarter, leaving out the rate. After the key at index 0, quarter q fills
        // indices 9q-8 to 9q.
        QString columns;
        for (int q = 1; q <= 4; ++q)
            columns +=
                QStringLiteral(",DMHDUZONCAKTIF%1,DMHDUZSONAKTIF%1,DMHAKTIFFARK%1,DMHDEGARTFON%1,DMHDUZONCBIRIK%1,"
                               "DMHDUZSONBIRIK%1,DMHBIRIKFARK%1,DMHAYRILAN%1,DMHDUZKATSAYI%1")
                    .arg(q);
        // The first column joins code and year, for example "DMB-0001 2024", which names the row
        // in failure messages.
        const QList<QStringList> rows =
            db.rows(QStringLiteral("SELECT DMHDEMKOD||' '||DMHYIL") + columns + QStringLiteral(" FROM DEMHAR"));
        QVERIFY(!rows.isEmpty());
        for (const QStringList &row : rows) {
            const QString where = name + QLatin1Char(' ') + row.at(0);
            // The value and accumulated amount at a quarter's end are carried into the next
            // quarter. They stay empty until the asset first appears.
            std::optional<double> carriedAktif, carriedBirik;
            for (int q = 0; q < 4; ++q) {
                const QStringList v = row.mid(1 + q * 9, 9);
                const double onc = v[0].toDouble(), son = v[1].toDouble(), oncB = v[4].toDouble(),
                             sonB = v[5].toDouble();
                // A nonzero coefficient marks the quarter as adjusted.
                const bool adjusted = v[8].toDouble() != 0;
                // Quarters with no before-value are skipped only until the asset appears. After
                // that, the before-value must equal the carried value, even when it is zero.
                if (onc == 0 && !carriedAktif)
                    continue; // not on the books yet
                if (carriedAktif) {
                    QVERIFY2(near(v[0], *carriedAktif), qPrintable(where));
                    QVERIFY2(near(v[4], *carriedBirik), qPrintable(where));
                }
                // In an adjusted quarter, the after-value is the before-value times the
                // coefficient, and both differences are after minus before. The fund, when not
                // NULL, is the asset difference less the accumulated difference. For example, in
                // DMB-0001's first quarter, 2913739.11 - 582747.82 = 2330991.29.
                if (adjusted) {
                    QVERIFY2(near(v[1], onc * v[8].toDouble()), qPrintable(where));
                    QVERIFY2(near(v[2], son - onc), qPrintable(where));
                    QVERIFY2(near(v[6], sonB - oncB), qPrintable(where));
                    if (!v[3].isNull())
                        QVERIFY2(near(v[3], (son - onc) - (sonB - oncB)), qPrintable(where));
                } else {
                    // In an unadjusted quarter, the after-values and the asset difference must all
                    // be zero.
                    QVERIFY2(son == 0 && sonB == 0 && v[2].toDouble() == 0, qPrintable(where));
                }
                // A quarter ends at its after-values when adjusted and at its before-values
                // otherwise, plus the set-aside amount. For example, DMB-0001's first quarter ends
                // at 22826121.66 in value and 4565224.31 + 570653.04 = 5135877.35 accumulated,
                // which is where quarter 2 starts.
                const double value = adjusted ? son : onc, accumulated = (adjusted ? sonB : oncB) + v[7].toDouble();
                // Accumulated depreciation may not exceed the value, apart from half a cent of
                // rounding.
                QVERIFY2(accumulated <= value + 0.005, qPrintable(where));
                carriedAktif = value;
                carriedBirik = accumulated;
            }
        }
    }
}

void DemoSeedTest::settingsCompareNumerically_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("subjects");
    // SABITKONU is declared smallint, so SQLite compares it with the text '38' as a number. In a
    // text comparison, 105 would sort before 38; here it comes after 41 and is included.
    QTest::newRow("e-ledger") << "SELECT * FROM SABITLER WHERE SABITMODUL='22' AND SABITKONU>='38' ORDER BY SABITKONU "
                              << QStringList{"38", "39", "40", "41", "105"};
    QTest::newRow("e-invoice") << "SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY SABITKONU "
                               << QStringList{"40", "41", "42", "120"};
}

void DemoSeedTest::settingsCompareNumerically()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, subjects);
    // Both companies must give the same subject lists.
    for (const QString &name : {QStringLiteral("VEZ_001_2024"), QStringLiteral("VEZ_004_2024")}) {
        Reader db(dbFile(m_dir.path(), name));
        QStringList found;
        for (const QStringList &row : db.rows(sql))
            found.append(row.at(1));
        QCOMPARE(found, subjects);
    }
    Reader db(m_company);
    QCOMPARE(db.rows(QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL=22 AND SABITKONU=39")),
             (QList<QStringList>{{QStringLiteral("Şifre.2024!")}}));
}

void DemoSeedTest::voucherBreakdownGroupsTheDuplicateLine()
{
    Reader db(m_company);
    const QString sql = QStringLiteral(
        " SELECT MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,MUHHARBELTUR,MUHHARTUTAR FROM "
        "MUHHAR "
        "WHERE MUHHARREFNO='2024' GROUP BY MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,"
        "MUHHARBELTUR,MUHHARTUTAR  ORDER BY MUHHAREVRAKNO,MUHHARBATIPI ");
    // 25 lines belong to the year.
    QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM MUHHAR WHERE MUHHARREFNO='2024'")), 25);
    const QList<QStringList> rows = db.rows(sql);
    // Two of those lines are identical in every grouped column and merge, leaving 24 groups.
    QCOMPARE(rows.size(), 24);
    // Ordered by voucher number and then MUHHARBATIPI, the first group is AMR-2024-1's line with
    // MUHHARBATIPI 1.
    QCOMPARE(rows.first(), (QStringList{"2024-03-31 00:00:00.000", "AMR-2024-1", "770.01.001",
                                        "1. dönem amortisman gideri", "1", "AMR", "4282375.13"}));
    // Debits equal credits in every voucher of the year.
    QCOMPARE(db.count(QStringLiteral(
                 "SELECT count(*) FROM (SELECT MUHHAREVRAKNO FROM MUHHAR WHERE MUHHARREFNO='2024' "
                 "AND MUHHAREVRAKNO<>'AMR-2024-4' GROUP BY MUHHAREVRAKNO "
                 "HAVING round(sum(CASE MUHHARBATIPI WHEN 1 THEN MUHHARTUTAR ELSE -MUHHARTUTAR END),2)<>0)")),
             0);
}

void DemoSeedTest::sameDataOnEveryRun()
{
    // A second instance seeded into another folder must match the shared one byte for byte, file
    // by file.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    const std::string error = writeDemoInstance(other.path().toStdString());
    QVERIFY2(error.empty(), error.c_str());
    for (const QString &name : allDatabases)
        QVERIFY2(digestOf(dbFile(other.path(), name)) == digestOf(dbFile(m_dir.path(), name)), qPrintable(name));
}

void DemoSeedTest::sizeKnobGivesThatManyRows_data()
{
    QTest::addColumn<int>("rows");
    // 15 is the smallest size accepted, covering only the known rows; rejectsBadInput shows that
    // 14 is refused.
    QTest::newRow("only the known rows") << 15;
    QTest::newRow("one generated asset's latest year") << 16;
    QTest::newRow("odd") << 1001;
    QTest::newRow("larger") << 20000;
}

void DemoSeedTest::sizeKnobGivesThatManyRows()
{
    QFETCH(int, rows);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The size applies to the DEMHAR table of VEZ_001_2024. The documented DMB-0001 row must
    // survive at every size.
    const std::string error = writeDemoInstance(dir.path().toStdString(), rows);
    QVERIFY2(error.empty(), error.c_str());

    Reader db(dbFile(dir.path(), QStringLiteral("VEZ_001_2024")));
    QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM DEMHAR")), rows);
    QCOMPARE(
        db.count(QStringLiteral("SELECT count(*) FROM DEMHAR WHERE DMHDEMKOD NOT IN (SELECT DMKKOD FROM DEMKART)")), 0);
    QCOMPARE(db.value(QStringLiteral("SELECT DMHDUZSONAKTIF4 FROM DEMHAR WHERE DMHDEMKOD='DMB-0001' AND DMHYIL=2024")),
             QStringLiteral("27751818.32"));
    // The other databases keep their default size.
    Reader second(dbFile(dir.path(), QStringLiteral("VEZ_002_2024")));
    // 61 is VEZ_002_2024's row count at the default size.
    QCOMPARE(second.count(QStringLiteral("SELECT count(*) FROM DEMHAR")), 61);
}

void DemoSeedTest::rejectsBadInput_data()
{
    QTest::addColumn<QString>("dir"); // relative to a fresh temporary folder; "" for none
    QTest::addColumn<int>("rows");
    QTest::newRow("no folder") << QString() << 0;
    QTest::newRow("negative size") << "data" << -1;
    QTest::newRow("fewer rows than the known ones") << "data" << 14;
    QTest::newRow("folder below a file") << "file/data" << 0;
}

void DemoSeedTest::rejectsBadInput()
{
    QFETCH(QString, dir);
    QFETCH(int, rows);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A plain file named "file" lets one row ask for a folder beneath it, which cannot be created.
    QFile file(root.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The row with no folder passes an empty path.
    const QString target = dir.isEmpty() ? QString() : root.filePath(dir);
    const std::string error = writeDemoInstance(target.toStdString(), rows);
    QVERIFY(!error.empty());
    // After any rejection, the root still holds only "file" and no data folder.
    QCOMPARE(filesIn(root.path()), QStringList{QStringLiteral("file")});
    QVERIFY(!QDir(root.filePath(QStringLiteral("data"))).exists());
}

void DemoSeedTest::reseedingReplacesDemoFilesOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeDemoInstance(dir.path().toStdString()).empty());
    {
        sqlite3 *db = nullptr;
        // Edits the seeded database directly, removing DMB-0001's rows and adding a card, so the
        // reseed has changes to undo.
        QCOMPARE(sqlite3_open(dbFile(dir.path(), QStringLiteral("VEZ_001_2024")).toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(
                     db, "DELETE FROM DEMHAR WHERE DMHDEMKOD='DMB-0001'; INSERT INTO DEMKART (DMKKOD) VALUES ('EK-1')",
                     nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }
    // A file named like a database but not among the demo names must be left untouched.
    QFile own(dbFile(dir.path(), QStringLiteral("KENDI_VERITABANIM")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("not a demo file");
    own.close();

    // Reseeding over the edited files must reproduce exactly the bytes of the untouched shared
    // instance.
    QVERIFY(writeDemoInstance(dir.path().toStdString()).empty());
    QCOMPARE(digestOf(dbFile(dir.path(), QStringLiteral("VEZ_001_2024"))), digestOf(m_company));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("not a demo file"));
}

QTEST_GUILESS_MAIN(DemoSeedTest)
#include "tst_demoSeed.moc"

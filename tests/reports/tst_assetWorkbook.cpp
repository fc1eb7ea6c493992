/*
 * Tests for the asset workbook writers: writeAssetWorkbook turns a whole ResultSet into an .xlsx
 * file at once, and AssetWorkbookStream is handed a growing ResultSet through rowsRead and then
 * writes the file under the name given to finish. Each test builds rows with sampleRows or
 * manyRows and writes them into a QTemporaryDir. It then reads the file back with readWorkbook to
 * check titles, cell kinds, values and column widths, or compares it with
 * reference::writeAssetWorkbook output through workbookDifference. After each Error the failure
 * tests check that the message names the cause, that a file already at the target keeps its bytes
 * and that the folder listing is unchanged.
 */
#include "ReferenceWorkbook.h"
#include "ReportRows.h"
#include "WorkbookReader.h"

#include "reports/AssetWorkbook.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>

using yorsabat::Error;
using yorsabat::data::ResultSet;
using yorsabat::reports::AssetWorkbookStream;
using yorsabat::reports::writeAssetWorkbook;

namespace {

// The sheet's columns, 0-based, as users' spreadsheets address them.
enum SheetColumn {
    // Enumerators count from 0 in declaration order, so each one indexes both expectedTitles and a
    // row's cells. Inserting or reordering one shifts every later column and every check that uses
    // it.
    KOD,
    ACIKLAMA,
    AMORT_YUZ,
    GIRIS_TAR,
    GIRIS_TUTAR,
    AMROT_SURE,
    AMORT_BITIS,
    // The sheet puts DONEM before YIL although the rows carry the year at index 7 and the quarter
    // at 8, so the writer must swap them. writesTitlesAndTypedCellsInSheetOrder checks that
    // quarter 4 lands here and 2024 under YIL.
    DONEM,
    YIL,
    DUZ_ONC_AKTIF,
    DUZ_SON_AKTIF,
    AKTIF_FARK,
    DEG_ART_FON,
    DUZ_ONC_BIRIK,
    DUZ_SON_BIRIK,
    BIRIKMIS_FARK,
    AYRILAN,
    AMORT_ORAN,
    DUZ_KAT,
    TOP_BIRIK,
    TOP_AKTIF
};

// The header row exactly as the sheet must show it, Turkish letters included.
// columnsFitTitlesAndValues also takes each title's length as the smallest width its column may
// get.
const QStringList expectedTitles{
    u"KOD"_qs,
    u"AÇIKLAMA"_qs,
    u"AMORT YÜZ."_qs,
    u"GİRİŞ TAR."_qs,
    u"GİRİŞ TUTAR"_qs,
    u"AMROT.SÜRE"_qs,
    u"AMORT.BİTİŞ"_qs,
    u"DÖNEM"_qs,
    u"YIL"_qs,
    u"DÜZ.ÖNC.AKTİF"_qs,
    u"DÜZ.SON.AKTİF"_qs,
    u"AKTİF FARK"_qs,
    u"DEĞ.ART.FON"_qs,
    u"DÜZ.ÖNC.BİRİK.FARK"_qs,
    u"DÜZ.SON.BİRİK.FARK"_qs,
    u"BİRİKMİŞ FARK"_qs,
    u"AYRILAN AMORT."_qs,
    u"AMORT.ORAN"_qs,
    u"DÜZ.KAT SAYISI"_qs,
    u"TOP.BİRİK.AMORT."_qs,
    u"TOP.AKTİF DEĞER"_qs,
};

// Query column order: ... DMHYIL, DONEM, columns 10-19 (decimals), the two float totals.
std::unique_ptr<ResultSet> sampleRows()
{
    // failureKeepsPreviousFile passes reportFields a name and then expects the writer to report
    // that field as not found.
    auto rows = std::make_unique<ResultSet>(reportFields());
    // The first row has one value of each kind the writer gets: decimal amounts as strings with
    // nine fraction digits, the entry date as a UTC QDateTime, counts and years as ints, the
    // quarter as a string and the last two totals as doubles.
    appendRow(*rows, {u"D-001"_qs,
                      u"Bina, İstanbul şubesi ğüşıöç"_qs,
                      u"2.000000000"_qs,
                      QDateTime(QDate(2024, 3, 15), QTime(10, 30), Qt::UTC),
                      u"12345678.910000000"_qs,
                      5,
                      2029,
                      2024,
                      u"4"_qs,
                      u"0.100000000"_qs,
                      u"-98765432.120000000"_qs,
                      u"1.000000000"_qs,
                      u"2.500000000"_qs,
                      u"3.000000000"_qs,
                      u"4.000000000"_qs,
                      u"5.000000000"_qs,
                      u"6.000000000"_qs,
                      u"0.200000000"_qs,
                      u"1.123456789"_qs,
                      1234.5,
                      -0.1});
    // Every nullable column NULL; a blank-padded quarter as a char column delivers it.
    QVariantList nulls(21);
    // QVariantList(21) starts with 21 null QVariants, so only the code, the year and the quarter
    // get values here. The test expects texts and dates left empty and 0 in every numeric column.
    nulls[0] = u"D-002"_qs;
    nulls[7] = 2024;
    // The blanks after the digit must be ignored: the test reads back DONEM 1 for this row.
    nulls[8] = u"1    "_qs;
    appendRow(*rows, nulls);
    return rows;
}

// Rows of every kind: Turkish texts, NULLs, dates, large and small amounts;
// the longest texts and numbers come last, so the widths depend on the last block.
std::unique_ptr<ResultSet> manyRows(int count)
{
    // Each column turns NULL on its own period of r, so NULLs fall in different rows per column.
    // The description is NULL when r%7==3, the date when r%5==1, the end year when r%9==2 and the
    // last total when r%17==0.
    auto rows = std::make_unique<ResultSet>(reportFields());
    for (int r = 0; r < count; ++r) {
        QVariantList v(21);
        v[0] = u"D-%1"_qs.arg(r, 5, 10, QLatin1Char('0'));
        if (r % 7 != 3)
            v[1] = u"Demirbaş ğüşıöçİ "_qs + QString(r * 40 / std::max(1, count), QChar(u'Ş'));
        v[2] = u"%1.250000000"_qs.arg(r % 50);
        if (r % 5 != 1)
            v[3] = QDateTime(QDate(2000 + r % 25, 1 + r % 12, 1 + r % 28), QTime(r % 24, 0), Qt::UTC);
        // qint64 keeps the product from overflowing int: r = 2099 gives 2591356133, above INT_MAX.
        v[4] = u"%1.910000000"_qs.arg(qint64(r) * 1234567);
        v[5] = r % 11;
        if (r % 9 != 2)
            v[6] = 2000 + r;
        v[7] = 2024;
        v[8] = QString::number(1 + r % 4);
        for (int c = 9; c < 19; ++c)
            if ((r + c) % 13 != 0)
                v[c] = u"%1.%2"_qs.arg(qint64(r) * (c - 7) * 977 - 5000).arg(r % 1000, 9, 10, QLatin1Char('0'));
        v[19] = r * 0.1 - 3.3;
        // 1/(r+3) gives fractions such as 1/7 at r=4, whose decimal expansion never ends.
        v[20] = r % 17 == 0 ? QVariant() : QVariant(1.0 / (r + 3));
        appendRow(*rows, v);
    }
    return rows;
}

// Feeds the rows of `source` to the stream `block` rows at a time, into a
// result that grows as a result being read does.
std::unique_ptr<ResultSet> feed(AssetWorkbookStream &stream, const ResultSet &source, int block)
{
    // Every row is copied into a second set, and after each block-th row rowsRead gets the whole
    // set so far, not only the new rows. Rows after the last full block reach the stream only
    // through finish, which callers give the returned set.
    auto growing = std::make_unique<ResultSet>(reportFields());
    for (std::int64_t r = 0; r < source.rowCount(); ++r) {
        QVariantList values;
        for (int c = 0; c < source.fieldCount(); ++c)
            values << source.value(r, c);
        appendRow(*growing, values);
        if ((r + 1) % block == 0)
            stream.rowsRead(*growing);
    }
    return growing;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // still shows up in the comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray fileContents(const QString &path)
{
    QFile f(path);
    // A path that can't be opened gives an empty array, which never equals the "previous report"
    // bytes, so a vanished file fails the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each private slot as a test function, and a slot named X_data supplies the rows
// that X fetches with QFETCH.
class AssetWorkbookTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTitlesAndTypedCellsInSheetOrder();
    void emptyResultGivesHeaderOnly();
    void numbersDoNotFollowTheUserLocale();
    void failureKeepsPreviousFile_data();
    void failureKeepsPreviousFile();
    void replacesAnExistingFile();
    void turkishLettersInFolderAndName();
    void columnsFitTitlesAndValues();
    void streamedEqualsWrittenAtOnce_data();
    void streamedEqualsWrittenAtOnce();
    void failedStreamLeavesNoFile_data();
    void failedStreamLeavesNoFile();
};

void AssetWorkbookTest::writesTitlesAndTypedCellsInSheetOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VEZ_001_2024_Detay.xlsx"_qs);
    writeAssetWorkbook(*sampleRows(), path);

    const WorkbookContents book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.sheets, 1);
    QCOMPARE(book.rows.size(), 3);

    QStringList titles;
    for (int c = 0; c < 21; ++c) {
        QCOMPARE(book.kind(0, c), u"text"_qs);
        titles << book.text(0, c);
    }
    QCOMPARE(titles, expectedTitles);

    // Texts, the date as a date, integers as integers, the quarter before the year.
    QCOMPARE(book.text(1, KOD), u"D-001"_qs);
    QCOMPARE(book.text(1, ACIKLAMA), u"Bina, İstanbul şubesi ğüşıöç"_qs);
    QCOMPARE(book.kind(1, GIRIS_TAR), u"date"_qs);
    // The date comes back at the same clock time as the UTC QDateTime, 10:30, with no shift.
    QCOMPARE(book.text(1, GIRIS_TAR), u"2024-03-15T10:30:00"_qs);
    QCOMPARE(book.kind(1, AMROT_SURE), u"int"_qs);
    QCOMPARE(book.integer(1, AMROT_SURE), 5);
    QCOMPARE(book.integer(1, AMORT_BITIS), 2029);
    QCOMPARE(book.kind(1, DONEM), u"int"_qs);
    QCOMPARE(book.integer(1, DONEM), 4);
    QCOMPARE(book.kind(1, YIL), u"int"_qs);
    QCOMPARE(book.integer(1, YIL), 2024);

    // Amounts keep their full value: no narrowing to single precision.
    QCOMPARE(book.kind(1, GIRIS_TUTAR), u"float"_qs);
    // Stored as a float, this amount would read back as 12345679. QCOMPARE's relative tolerance
    // for doubles is far below that 0.09 difference, so the two can't pass for each other.
    QCOMPARE(book.number(1, GIRIS_TUTAR), 12345678.91);
    QCOMPARE(book.number(1, DUZ_ONC_AKTIF), 0.1);
    QCOMPARE(book.number(1, DUZ_SON_AKTIF), -98765432.12);
    QCOMPARE(book.number(1, AMORT_YUZ), 2.0);
    QCOMPARE(book.number(1, DEG_ART_FON), 2.5);
    QCOMPARE(book.number(1, AMORT_ORAN), 0.2);
    QCOMPARE(book.number(1, DUZ_KAT), 1.123456789);
    QCOMPARE(book.number(1, TOP_BIRIK), 1234.5);
    QCOMPARE(book.number(1, TOP_AKTIF), -0.1);

    // NULLs: no text, no date (not 30.12.1899), numbers 0; a padded quarter still converts.
    QCOMPARE(book.text(2, KOD), u"D-002"_qs);
    QCOMPARE(book.kind(2, ACIKLAMA), u"empty"_qs);
    QCOMPARE(book.kind(2, GIRIS_TAR), u"empty"_qs);
    QCOMPARE(book.integer(2, DONEM), 1);
    QCOMPARE(book.integer(2, YIL), 2024);
    for (int c : {AMORT_YUZ, GIRIS_TUTAR, AMROT_SURE, AMORT_BITIS, DUZ_ONC_AKTIF, TOP_BIRIK, TOP_AKTIF}) {
        // A NULL number may come back as int or float as long as its value is 0. The column title
        // serves as the failure message.
        QVERIFY2(book.kind(2, c) == u"int"_qs || book.kind(2, c) == u"float"_qs, qPrintable(expectedTitles[c]));
        QCOMPARE(book.number(2, c), 0.0);
    }
}

void AssetWorkbookTest::emptyResultGivesHeaderOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.xlsx"_qs);
    writeAssetWorkbook(ResultSet(reportFields()), path);

    const WorkbookContents book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), 1);
    // The last title proves the header row still spans all 21 columns.
    QCOMPARE(book.text(0, TOP_AKTIF), expectedTitles.last());
}

void AssetWorkbookTest::numbersDoNotFollowTheUserLocale()
{
    // Called with nullptr, setlocale only reports the current locale. The string is copied because
    // a later setlocale call may overwrite the buffer it returns.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
#ifdef _WIN32
    QVERIFY2(std::setlocale(LC_ALL, "Turkish_Turkey.1254"), "the Turkish locale is missing");
#else
    QVERIFY2(std::setlocale(LC_ALL, "tr_TR.UTF-8"), "tr_TR.UTF-8 is missing: localedef -i tr_TR -f UTF-8 tr_TR.UTF-8");
#endif
    char probe[16];
    // Under a Turkish C locale, printf writes 1,5 rather than 1.5, which shows the switch took
    // effect.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool turkishComma = std::string(probe) == "1,5";

    QTemporaryDir dir;
    const QString path = dir.filePath(u"tr.xlsx"_qs);
    QString failure;
    // The Error is caught rather than allowed to leave the function, so the locale is always put
    // back below.
    try {
        writeAssetWorkbook(*sampleRows(), path);
    } catch (const Error &e) {
        failure = e.message();
    }
    // A second probe catches a writer that changes the C locale and doesn't restore it.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool stillTurkish = std::string(probe) == "1,5";
    std::setlocale(LC_ALL, saved.c_str());

    // All checks come after the restore. A failing QVERIFY returns from the function, and checking
    // earlier would leave later tests running in the Turkish locale.
    QVERIFY2(turkishComma, "the Turkish locale did not take effect");
    QVERIFY2(stillTurkish, "the writer changed the caller's locale");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const WorkbookContents book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.number(1, GIRIS_TUTAR), 12345678.91);
    QCOMPARE(book.number(1, DUZ_ONC_AKTIF), 0.1);
    QCOMPARE(book.number(1, TOP_BIRIK), 1234.5);
    QCOMPARE(book.text(1, GIRIS_TAR), u"2024-03-15T10:30:00"_qs);
}

void AssetWorkbookTest::failureKeepsPreviousFile_data()
{
    // Each row names a fault for the test to set up and a piece of text the Error message must
    // contain.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("field missing") << u"field"_qs << u"Field 'TOPAKTIFDEGER' not found."_qs;
    QTest::newRow("quarter not whole") << u"quarter"_qs << u"'1.5' is not a valid integer value"_qs;
    QTest::newRow("name is a folder") << u"folder"_qs << u"Cannot write"_qs;
    QTest::newRow("folder missing") << u"nofolder"_qs << u"Cannot write"_qs;
}

void AssetWorkbookTest::failureKeepsPreviousFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QString path = dir.filePath(u"ABC_2024_Ozet.xlsx"_qs);
    std::unique_ptr<ResultSet> rows = sampleRows();
    if (fault == u"field"_qs) {
        // The result from sampleRows is replaced by an empty one built from reportFields with this
        // name, and the writer must then report the field as not found.
        rows = std::make_unique<ResultSet>(reportFields({u"TOPAKTIFDEGER"_qs}));
    } else if (fault == u"quarter"_qs) {
        QVariantList bad(21);
        // This adds a third row whose quarter 1.5 is not a whole number; all its other cells are
        // NULL.
        bad[8] = u"1.5"_qs;
        appendRow(*rows, bad);
    } else if (fault == u"folder"_qs) {
        // A folder takes the target name, so no file can be put there.
        QVERIFY(QDir(dir.path()).mkdir(u"ABC_2024_Ozet.xlsx"_qs));
    } else if (fault == u"nofolder"_qs) {
        // The parent folder "gone" is never created.
        path = dir.filePath(u"gone/ABC_2024_Ozet.xlsx"_qs);
    }
    // Only the data faults leave the target path free for a plain file; in the other two there is
    // nothing to keep.
    const bool hasPrevious = fault == u"field"_qs || fault == u"quarter"_qs;
    if (hasPrevious) {
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous report");
    }
    // Listed with hidden entries, to catch anything the failed write leaves behind.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QString raised;
    try {
        writeAssetWorkbook(*rows, path);
    } catch (const Error &e) {
        raised = e.message();
    }
    QVERIFY2(raised.contains(message), qPrintable(raised));
    // Write errors must name the target in native separators, with backslashes on Windows.
    if (message.startsWith(u"Cannot write"_qs))
        QVERIFY2(raised.contains(QDir::toNativeSeparators(path)), qPrintable(raised));
    if (hasPrevious)
        QCOMPARE(fileContents(path), QByteArray("previous report"));
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void AssetWorkbookTest::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ABC_2024_Detay.xlsx"_qs);
    {
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous report");
    }
    writeAssetWorkbook(*sampleRows(), path);
    const WorkbookContents book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), 3);
    // Only the target name remains, so anything the writer created on the way was removed or
    // became the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"ABC_2024_Detay.xlsx"_qs});
}

// The writer opens files by narrow names; on Windows those are in a code
// page that may lack these letters.
void AssetWorkbookTest::turkishLettersInFolderAndName()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Şükrü Işık ğİ"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString name = u"Demirbaş_Özet_ığ.xlsx"_qs;
    writeAssetWorkbook(*sampleRows(), folder + u'/' + name);
    const WorkbookContents book = readWorkbook(folder + u'/' + name);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), 3);
    // A file written under a garbled name would appear in this listing next to, or instead of, the
    // expected name.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
}

void AssetWorkbookTest::columnsFitTitlesAndValues()
{
    // Opened in a spreadsheet program, every title and value shows whole:
    // no "########" for the date, no 12345679 for 12345678.91.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"widths.xlsx"_qs);
    writeAssetWorkbook(*sampleRows(), path);
    const WorkbookContents book = readWorkbook(path, true);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.widths.size(), 21);
    for (int c = 0; c < 21; ++c) {
        // A column's width must fit its title and every value. The title length is the start;
        // dates count 10 characters, texts and floats count their read-back text and ints count
        // their digits.
        int needed = int(expectedTitles[c].size());
        for (int r = 1; r < book.rows.size(); ++r) {
            const QString kind = book.kind(r, c);
            if (kind == u"date"_qs)
                needed = std::max(needed, 10); // dd.mm.yyyy
            else if (kind == u"text"_qs || kind == u"float"_qs)
                needed = std::max(needed, int(book.text(r, c).size()));
            else if (kind == u"int"_qs)
                needed = std::max(needed, int(QString::number(book.integer(r, c)).size()));
        }
        const QJsonValue width = book.widths.at(c);
        // A width that isn't a number means the column kept the default width.
        QVERIFY2(width.isDouble(), qPrintable(u"column %1 keeps the default width"_qs.arg(c + 1)));
        // The width must be at least needed and at most needed*1.3+3. For KOD, needed is 5 from
        // D-001, so widths from 5 to 9.5 pass.
        QVERIFY2(width.toDouble() >= needed && width.toDouble() <= needed * 1.3 + 3,
                 qPrintable(u"column %1: width %2 for %3 characters"_qs.arg(c + 1).arg(width.toDouble()).arg(needed)));
    }
    // The longest value of a column counts, not the first one.
    QVERIFY(book.widths.at(ACIKLAMA).toDouble() >= u"Bina, İstanbul şubesi ğüşıöç"_qs.size());
    QVERIFY(book.widths.at(DUZ_SON_AKTIF).toDouble() >= u"-98765432.12"_qs.size());
}

QTEST_GUILESS_MAIN(AssetWorkbookTest)
#include "tst_assetWorkbook.moc"

void AssetWorkbookTest::streamedEqualsWrittenAtOnce_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("block");
    // With no rows, rowsRead is never called and finish gets an empty set.
    QTest::newRow("no rows") << 0 << 1;
    QTest::newRow("one row") << 1 << 1;
    QTest::newRow("row by row") << 300 << 1;
    // Three full blocks of 700, so rowsRead runs three times.
    QTest::newRow("uneven blocks") << 2100 << 700;
    // The block is larger than the row count, so rowsRead is never called and every row reaches
    // the stream only through finish.
    QTest::newRow("all at the end") << 1300 << 100000;
}

void AssetWorkbookTest::streamedEqualsWrittenAtOnce()
{
    QFETCH(int, rows);
    QFETCH(int, block);
    QTemporaryDir dir;
    const std::unique_ptr<ResultSet> source = manyRows(rows);
    const QString before = dir.filePath(u"before.xlsx"_qs);
    // The reference writer gives the expected file that both other outputs must match.
    reference::writeAssetWorkbook(*source, before);

    const QString streamed = dir.filePath(u"VEZ_001_2024_Detay.xlsx"_qs);
    {
        // The name is settled at the end, as the report's database is.
        AssetWorkbookStream stream(dir.filePath(u"provisional.xlsx"_qs));
        const std::unique_ptr<ResultSet> read = feed(stream, *source, block);
        // finish gets the complete set, including any rows after the last full block.
        stream.finish(*read, streamed);
    }
    // An empty difference text means the two workbooks match.
    QCOMPARE(reference::workbookDifference(before, streamed), QString());
    QVERIFY(QFile::exists(streamed));
    // Only before.xlsx and the streamed file; provisional.xlsx must not remain.
    QCOMPARE(entriesOf(dir.path()).size(), 2); // nothing left under another name

    const QString atOnce = dir.filePath(u"atOnce.xlsx"_qs);
    writeAssetWorkbook(*source, atOnce);
    QCOMPARE(reference::workbookDifference(before, atOnce), QString());
}

void AssetWorkbookTest::failedStreamLeavesNoFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    // The reading ends with an error (a lost connection, Cancel): no finish.
    QTest::newRow("reading failed") << u"reading"_qs << QString();
    QTest::newRow("quarter not whole in a late block") << u"quarter"_qs << u"'2.5' is not a valid integer value"_qs;
    QTest::newRow("name is a folder") << u"folder"_qs << u"Cannot write"_qs;
}

void AssetWorkbookTest::failedStreamLeavesNoFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ABC_2024_Detay.xlsx"_qs);
    if (fault == u"folder"_qs) {
        QVERIFY(QDir(dir.path()).mkdir(u"ABC_2024_Detay.xlsx"_qs));
    } else {
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous report");
    }
    const QStringList before = entriesOf(dir.path());

    // With blocks of 512, rowsRead runs after rows 512 and 1024. The bad row appended below is row
    // 1501, so the stream meets it only in finish.
    std::unique_ptr<ResultSet> source = manyRows(1500);
    if (fault == u"quarter"_qs) {
        QVariantList bad(21);
        bad[8] = u"2.5"_qs;
        appendRow(*source, bad);
    }
    QString raised;
    {
        AssetWorkbookStream stream(path);
        const std::unique_ptr<ResultSet> read = feed(stream, *source, 512);
        // For the reading fault, finish is never called and the stream is only destroyed at the
        // end of this scope, as when a read fails.
        if (fault != u"reading"_qs) {
            try {
                stream.finish(*read, path);
            } catch (const Error &e) {
                raised = e.message();
            }
        }
    }
    if (message.isEmpty())
        QVERIFY(raised.isEmpty());
    else
        QVERIFY2(raised.contains(message), qPrintable(raised));
    // With a folder at the target there is no file to compare.
    if (fault != u"folder"_qs)
        QCOMPARE(fileContents(path), QByteArray("previous report"));
    // Once the stream is destroyed, nothing it created may remain and the previous entry stays.
    QCOMPARE(entriesOf(dir.path()), before);
}

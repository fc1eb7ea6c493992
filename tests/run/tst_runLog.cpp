/*
 * Tests the run log's bounded storage, its result and first-line texts, the semicolon-separated
 * CSV export with its quoting and formula guarding, the table model that follows the log through a
 * filter, and the remaining-time estimate. Each test builds entries through entry(), which fixes
 * the start time, the statement, a duration of 12 ms and 3 affected rows. Because of that,
 * expected CSV lines differ only in database, outcome, error and messages. CSV files go to a
 * temporary folder and are read back as raw bytes, so the byte order mark and the CRLF line ends
 * are checked exactly.
 */
#include "core/Error.h"
#include "run/BatchEstimate.h"
#include "run/RunLog.h"
#include "run/ui/RunLogModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;
using Outcome = RunLogEntry::Outcome;

namespace {

// Fixed fields let the CSV and model checks spell out whole expected lines. The error defaults to
// empty, which the Done and Cancelled cases rely on.
RunLogEntry entry(const QString &database, Outcome outcome, const QString &error = {})
{
    RunLogEntry e;
    e.started = QDateTime(QDate(2024, 3, 18), QTime(9, 5, 7));
    e.database = database;
    e.what = QStringLiteral("UPDATE DEMHAR SET A=1");
    e.durationMs = 12;
    e.rowsAffected = 3;
    e.outcome = outcome;
    e.error = error;
    return e;
}

} // namespace

class RunLogTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestRows();
    void resultTexts();
    void firstLine_data();
    void firstLine();
    void csvQuotesAndFilters();
    void csvKeepsFormulasText_data();
    void csvKeepsFormulasText();
    void csvIntoMissingFolderFails();
    void modelFollowsTheLogThroughItsFilter();
    void timeLeft_data();
    void timeLeft();
};

void RunLogTest::keepsTheNewestRows()
{
    // With a capacity of 3, five appends drop the two oldest entries, so indexes 0 and 2 hold the
    // third and fifth names.
    RunLog log(3);
    QSignalSpy spy(&log, &RunLog::appended);
    for (int i = 1; i <= 5; ++i)
        log.append(entry(QStringLiteral("VEZ_00%1_2024").arg(i), Outcome::Done));
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.at(0).database, QStringLiteral("VEZ_003_2024"));
    QCOMPARE(log.at(2).database, QStringLiteral("VEZ_005_2024"));
    // appended fires on every append, whether or not a row is dropped; the fifth emission's first
    // argument is pinned at 1.
    QCOMPARE(spy.count(), 5);
    QCOMPARE(spy.at(4).at(0).value<qsizetype>(), 1);
}

void RunLogTest::resultTexts()
{
    // The Failed text is the 'Hata: ' prefix followed by the stored error, the same text the model
    // and the CSV show in the result column.
    QCOMPARE(entry("A", Outcome::Done).resultText(), QStringLiteral("Tamam"));
    QCOMPARE(entry("A", Outcome::Failed, "Invalid object name 'X'.").resultText(),
             QStringLiteral("Hata: Invalid object name 'X'."));
    QCOMPARE(entry("A", Outcome::Cancelled).resultText(), QStringLiteral("İptal"));
}

void RunLogTest::firstLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one line") << "SELECT 1"
                              << "SELECT 1";
    // Blank and whitespace-only lines before the first text are skipped, and the kept line is
    // trimmed at both ends; everything after its line break is dropped.
    QTest::newRow("leading blank lines, CR LF") << "\r\n  \r\n  UPDATE T SET A=1 \r\nWHERE B=2"
                                                << "UPDATE T SET A=1";
    // Empty input gives empty output rather than failing.
    QTest::newRow("empty") << ""
                           << "";
}

void RunLogTest::firstLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(RunLog::firstLine(text), expected);
}

void RunLogTest::csvQuotesAndFilters()
{
    RunLog log;
    RunLogEntry done = entry(QStringLiteral("VEZ_001_2024"), Outcome::Done);
    // The messages hold a newline, a semicolon and double quotes, and each of these forces the
    // field into quotes, with inner quotes doubled.
    done.messages = QStringLiteral("(3 satır etkilendi)\nÇıktı; \"tamam\"");
    log.append(done);
    log.append(entry(QStringLiteral("VEZ ARŞİV"), Outcome::Failed, QStringLiteral("Incorrect syntax near ';'.")));
    RunLogEntry noCount = entry(QStringLiteral("VEZ_003_2024"), Outcome::Cancelled);
    // A count of -1 means none was given; its CSV field is written empty, not as -1.
    noCount.rowsAffected = -1;
    log.append(noCount);

    QTemporaryDir dir;
    const QString all = dir.filePath(QStringLiteral("günlük.csv"));
    saveRunLogCsv(log, RunLogFilter::All, all);
    QFile file(all);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file opens with the UTF-8 byte order mark, which mid(3) skips before decoding.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("Başlangıç;Veritabanı;Çalışan;Süre (ms);Etkilenen satır;İletiler;Sonuç"));
    QCOMPARE(lines.at(1), QStringLiteral("18.03.2024 09:05:07;VEZ_001_2024;UPDATE DEMHAR SET A=1;12;3;"
                                         "\"(3 satır etkilendi)\nÇıktı; \"\"tamam\"\"\";Tamam"));
    // The error contains a semicolon, so the whole result field is quoted, while the empty
    // messages field stays bare.
    QCOMPARE(lines.at(2), QStringLiteral("18.03.2024 09:05:07;VEZ ARŞİV;UPDATE DEMHAR SET A=1;12;3;;"
                                         "\"Hata: Incorrect syntax near ';'.\""));
    QCOMPARE(lines.at(3), QStringLiteral("18.03.2024 09:05:07;VEZ_003_2024;UPDATE DEMHAR SET A=1;12;;;İptal"));
    // The last row also ends with CRLF, which leaves an empty fifth piece: the title, three rows,
    // then one empty piece.
    QCOMPARE(lines.at(4), QString());
    QCOMPARE(lines.size(), 5);

    const QString failed = dir.filePath(QStringLiteral("hatalar.csv"));
    saveRunLogCsv(log, RunLogFilter::Failed, failed);
    QFile failedFile(failed);
    QVERIFY(failedFile.open(QIODevice::ReadOnly));
    const QStringList failedLines = QString::fromUtf8(failedFile.readAll().mid(3)).split(QStringLiteral("\r\n"));
    // With the Failed filter only the title, the one failed row and the trailing empty piece
    // remain.
    QCOMPARE(failedLines.size(), 3);
    QVERIFY(failedLines.at(1).contains(QStringLiteral("VEZ ARŞİV")));
}

void RunLogTest::csvKeepsFormulasText_data()
{
    QTest::addColumn<QString>("text");  // a database's name, what ran and the server's message
    QTest::addColumn<QString>("field"); // each of them as written
    // Each row feeds the same text into database, statement and messages. The expected field gets
    // a leading apostrophe when the text starts with =, +, -, @, tab or carriage return, and it is
    // then quoted only if it holds a semicolon, a quote or a carriage return.
    QTest::newRow("equals") << "=HYPERLINK(\"http://x\";\"a\")"
                            << "\"'=HYPERLINK(\"\"http://x\"\";\"\"a\"\")\"";
    QTest::newRow("plus") << "+1+cmd|' /C calc'!A0"
                          << "'+1+cmd|' /C calc'!A0";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("at") << "@SUM(1)"
                        << "'@SUM(1)";
    QTest::newRow("tab") << "\t=1"
                         << "'\t=1";
    QTest::newRow("carriage return") << "\r=1"
                                     << "\"'\r=1\"";
    // A sign that is not the first character, or a text that already starts with an apostrophe, is
    // written as it stands.
    QTest::newRow("sign inside") << "A=1-2"
                                 << "A=1-2";
    QTest::newRow("quote first") << "'=1"
                                 << "'=1";
}

void RunLogTest::csvKeepsFormulasText()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    RunLog log;
    RunLogEntry row = entry(text, Outcome::Done);
    row.what = text;
    row.messages = text;
    log.append(row);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("günlük.csv"));
    saveRunLogCsv(log, RunLogFilter::All, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll().mid(3));
    // The title line is built from runLogTitles, so only the one data row has to be spelled out;
    // %1 fills all three text columns.
    const QString title = runLogTitles().join(u';') + QStringLiteral("\r\n");
    // The numbers stay numbers.
    QCOMPARE(written, title + QStringLiteral("18.03.2024 09:05:07;%1;%1;12;3;%1;Tamam\r\n").arg(field));
}

void RunLogTest::csvIntoMissingFolderFails()
{
    RunLog log;
    log.append(entry(QStringLiteral("VEZ_001_2024"), Outcome::Done));
    QTemporaryDir dir;
    // The yok folder is never created, so opening the file fails.
    const QString path = dir.filePath(QStringLiteral("yok/günlük.csv"));
    try {
        saveRunLogCsv(log, RunLogFilter::All, path);
        QFAIL("no error");
    } catch (const Error &e) {
        // The message must name the chosen path, and the check prints the message when it does
        // not.
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    // Nothing may be left at the target path after the failure.
    QVERIFY(!QFile::exists(path));
}

void RunLogTest::modelFollowsTheLogThroughItsFilter()
{
    // With a capacity of 4, appends past the fourth drop the oldest row, and the filtered model
    // has to follow that.
    RunLog log(4);
    RunLogModel model(log);
    model.setFilter(RunLogFilter::Failed);
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.index(row, 1).data().toString());
        return names;
    };
    log.append(entry(QStringLiteral("A"), Outcome::Failed, QStringLiteral("x")));
    log.append(entry(QStringLiteral("B"), Outcome::Done));
    log.append(entry(QStringLiteral("C"), Outcome::Failed, QStringLiteral("y")));
    QCOMPARE(shown(), QStringList({"A", "C"}));
    // Column 6 is the result text; row 1 of the filtered view is C, the second failed entry.
    QCOMPARE(model.index(1, 6).data().toString(), QStringLiteral("Hata: y"));
    log.append(entry(QStringLiteral("D"), Outcome::Done));
    log.append(entry(QStringLiteral("E"), Outcome::Failed, QStringLiteral("z"))); // A goes off the front
    QCOMPARE(shown(), QStringList({"C", "E"}));
    log.append(entry(QStringLiteral("F"), Outcome::Done)); // B goes, no failed row
    log.append(entry(QStringLiteral("G"), Outcome::Done)); // C goes
    QCOMPARE(shown(), QStringList({"E"}));
    // Switching to All shows every row still kept, which are the four newest.
    model.setFilter(RunLogFilter::All);
    QCOMPARE(shown(), QStringList({"D", "E", "F", "G"}));
    log.clear();
    // Clearing the log empties the model too.
    QCOMPARE(model.rowCount(), 0);
}

void RunLogTest::timeLeft_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("expected");
    // No estimate is given before any database finishes or after all of them have.
    QTest::newRow("none done yet") << qint64(5000) << 0 << 5 << "";
    QTest::newRow("all done") << qint64(5000) << 5 << 5 << "";
    // The expected texts match the time per finished database multiplied by the number left. For
    // example, 4000/2 × 3 = 6000 ms gives 6 sn, and 61000 × 3 = 183000 ms gives 3 dk 03 sn.
    // Likewise, 600000 × 7 = 4200000 ms is 70 minutes, which gives 1 sa 10 dk with the seconds
    // dropped.
    QTest::newRow("seconds") << qint64(4000) << 2 << 5 << "Kalan süre: yaklaşık 6 sn";
    QTest::newRow("minutes") << qint64(61000) << 1 << 4 << "Kalan süre: yaklaşık 3 dk 03 sn";
    QTest::newRow("hours") << qint64(600000) << 1 << 8 << "Kalan süre: yaklaşık 1 sa 10 dk";
}

void RunLogTest::timeLeft()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, expected);
    QCOMPARE(remainingTimeText(elapsedMs, done, total), expected);
}

QTEST_GUILESS_MAIN(RunLogTest)
#include "tst_runLog.moc"

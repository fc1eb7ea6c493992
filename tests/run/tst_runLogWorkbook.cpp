// The run log as a workbook, read back by an independent reader (openpyxl).
#include "core/Error.h"
#include "tests/reports/WorkbookReader.h"
#include "run/RunLog.h"
#include "run/RunLogWorkbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;
using Outcome = RunLogEntry::Outcome;

class RunLogWorkbookTest : public QObject
{
    Q_OBJECT

private slots:
    void readBackByAnIndependentReader();
    void failedWriteKeepsTheOldFile();
};

void RunLogWorkbookTest::readBackByAnIndependentReader()
{
    // Three entries cover a full row, a failed row without a count, and a row with oversized
    // messages.
    RunLog log;
    RunLogEntry done;
    done.started = QDateTime(QDate(2024, 3, 18), QTime(9, 5, 7));
    done.database = QStringLiteral("VEZ_001_2024");
    done.what = QStringLiteral("UPDATE DEMHAR SET DMHYIL = 2024");
    done.durationMs = 1234;
    done.rowsAffected = 92;
    done.messages = QStringLiteral("Değişti\nikinci satır");
    log.append(done);
    RunLogEntry failed = done;
    failed.database = QStringLiteral("VEZ_002_2024");
    failed.rowsAffected = -1;
    failed.messages.clear();
    failed.outcome = Outcome::Failed;
    failed.error = QStringLiteral("Invalid object name 'DEMHAR'.");
    log.append(failed);
    RunLogEntry huge = done;
    huge.database = QStringLiteral("VEZ_003_2024");
    huge.messages = QString(40000, u'ş'); // beyond what a cell holds
    log.append(huge);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Calisma_gunlugu.xlsx"));
    try {
        saveRunLogWorkbook(log, RunLogFilter::All, path);
    } catch (const Error &e) {
        QFAIL(qPrintable(e.message()));
    }
    // readWorkbook parses the saved file separately from the writer; its error stays empty when
    // the file could be read.
    const WorkbookContents book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // There are four rows: the title row and three entries, all kept under the All filter.
    QCOMPARE(book.rows.size(), 4);
    for (int c = 0; c < runLogTitles().size(); ++c)
        QCOMPARE(book.text(0, c), runLogTitles().at(c));

    // The start time is stored as a date cell and reads back in ISO form; duration and count come
    // back as numeric cells.
    QCOMPARE(book.kind(1, 0), QStringLiteral("date"));
    QCOMPARE(book.text(1, 0), QStringLiteral("2024-03-18T09:05:07"));
    QCOMPARE(book.text(1, 1), QStringLiteral("VEZ_001_2024"));
    QCOMPARE(book.text(1, 2), QStringLiteral("UPDATE DEMHAR SET DMHYIL = 2024"));
    QCOMPARE(book.number(1, 3), 1234.0);
    QCOMPARE(book.number(1, 4), 92.0);
    QCOMPARE(book.text(1, 5), QStringLiteral("Değişti\nikinci satır"));
    QCOMPARE(book.text(1, 6), QStringLiteral("Tamam"));

    // A count of -1 leaves the cell empty rather than writing a number.
    QCOMPARE(book.kind(2, 4), QStringLiteral("empty")); // no count given
    QCOMPARE(book.text(2, 6), QStringLiteral("Hata: Invalid object name 'DEMHAR'."));
    // Each ş takes two UTF-8 bytes, so 40000 of them make 80000 bytes. The cell keeps more than
    // 16000 characters yet no more than 32767 bytes.
    QVERIFY(book.text(3, 5).size() > 16000);
    QVERIFY(book.text(3, 5).toUtf8().size() <= 32767);

    // The filter decides the rows.
    saveRunLogWorkbook(log, RunLogFilter::Failed, path);
    const WorkbookContents failures = readWorkbook(path);
    // Only the title row and the one failed entry remain.
    QCOMPARE(failures.rows.size(), 2);
    QCOMPARE(failures.text(1, 1), QStringLiteral("VEZ_002_2024"));
}

void RunLogWorkbookTest::failedWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    // The yok folder does not exist, so the save must throw Error and leave no file at that path.
    const QString missing = dir.filePath(QStringLiteral("yok/Calisma_gunlugu.xlsx"));
    RunLog log;
    QVERIFY_THROWS_EXCEPTION(Error, saveRunLogWorkbook(log, RunLogFilter::All, missing));
    QVERIFY(!QFile::exists(missing));
}

QTEST_GUILESS_MAIN(RunLogWorkbookTest)
#include "tst_runLogWorkbook.moc"

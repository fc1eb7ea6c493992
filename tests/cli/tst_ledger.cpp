// The ledger: what a rerun skips is exactly what was recorded, whatever a
// crash left at the file's end.
#include "core/Error.h"
#include "cli/Ledger.h"

#include <QtTest>

#include <QTemporaryDir>

using namespace yorsabat::cli;

// Each test opens Ledger on defter.csv in a fresh folder. It records targets, reopens the file,
// and checks which server and database pairs a rerun would find.
class LedgerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void aMissingFileIsAnEmptyLedger();
    void recordsReadBackWithoutRegardToCase();
    void eachRecordIsOnDiskAtOnce();
    void existingFileLines_data();
    void existingFileLines();
    void namesWithSeparatorsRoundTrip();
    void anUnwritablePlaceIsAnError();

private:
    // The same fixed name is used in every test, so a reopened Ledger reads what the previous one
    // wrote.
    QString path() const { return m_dir->filePath(QStringLiteral("defter.csv")); }
    void writeFile(const QByteArray &bytes) const
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // A fixed time lets written lines be compared byte for byte; it is formatted as "2026-12-13
    // 02:30:05".
    const QDateTime m_when = QDateTime(QDate(2026, 12, 13), QTime(2, 30, 5));
};

void LedgerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void LedgerTest::aMissingFileIsAnEmptyLedger()
{
    const Ledger ledger(path());
    QCOMPARE(ledger.size(), 0);
    // Construction alone creates the file.
    QVERIFY(QFile::exists(path())); // created, so that a rerun finds it
}

void LedgerTest::recordsReadBackWithoutRegardToCase()
{
    {
        // The inner scope ends this Ledger before the file is reread.
        Ledger ledger(path());
        ledger.record(QStringLiteral(".\\VEZ"), QStringLiteral("VEZ_001_2024"), m_when);
        ledger.record(QStringLiteral("127.0.0.1,1433"), QStringLiteral("VEZ_002_2024"), m_when);
    }
    const Ledger reread(path());
    QCOMPARE(reread.size(), 2);
    // Matching ignores case in both the server and the database.
    QVERIFY(reread.contains(QStringLiteral(".\\vez"), QStringLiteral("vez_001_2024")));
    QVERIFY(reread.contains(QStringLiteral("127.0.0.1,1433"), QStringLiteral("Vez_002_2024")));
    // The same database on another server is another target.
    QVERIFY(!reread.contains(QStringLiteral("127.0.0.1,1433"), QStringLiteral("VEZ_001_2024")));
}

void LedgerTest::eachRecordIsOnDiskAtOnce()
{
    Ledger ledger(path());
    ledger.record(QStringLiteral("s"), QStringLiteral("VEZ_001_2024"), m_when);
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A record is server, database and time joined by ';', ended by CRLF, and already in the file
    // before record returns.
    QCOMPARE(file.readAll(), QByteArray("s;VEZ_001_2024;2026-12-13 02:30:05\r\n"));
}

void LedgerTest::existingFileLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QStringList>("notRecorded");
    QTest::newRow("lines with LF alone, blank lines")
        << QByteArray("s;A;2026-01-01 00:00:00\n\ns;B;2026-01-01 00:00:01\n") << QStringList{"A", "B"}
        << QStringList{"C"};
    // "s;VEZ_00" has no ';' after the name, so the name may be incomplete and is not counted.
    QTest::newRow("a last line cut in its name is no record")
        << QByteArray("s;A;2026-01-01 00:00:00\r\ns;VEZ_00") << QStringList{"A"} << QStringList{"VEZ_00", "B"};
    // The second ';' shows the name was written whole, so a cut time still counts as a record.
    QTest::newRow("a last line cut in its time still records a completed target")
        << QByteArray("s;A;2026-01-01 00:00:00\r\ns;B;2026-01") << QStringList{"A", "B"} << QStringList{};
    // An unclosed quote leaves the name unfinished, so neither "B;x" nor "B" counts.
    QTest::newRow("a line cut inside quotes is no record")
        << QByteArray("s;A;2026-01-01 00:00:00\r\ns;\"B;x") << QStringList{"A"} << QStringList{"B;x", "B"};
}

void LedgerTest::existingFileLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, notRecorded);
    writeFile(before);
    {
        Ledger ledger(path());
        QCOMPARE(ledger.size(), recorded.size());
        for (const QString &name : recorded)
            QVERIFY2(ledger.contains(QStringLiteral("s"), name), qPrintable(name));
        for (const QString &name : notRecorded)
            QVERIFY2(!ledger.contains(QStringLiteral("s"), name), qPrintable(name));
        // What is appended after a cut line stands on a line of its own.
        ledger.record(QStringLiteral("s"), QStringLiteral("Z"), m_when);
    }
    const Ledger reread(path());
    QVERIFY(reread.contains(QStringLiteral("s"), QStringLiteral("Z")));
    // Z must count as one new record rather than being merged into the cut line before it.
    QCOMPARE(reread.size(), recorded.size() + 1);
}

void LedgerTest::namesWithSeparatorsRoundTrip()
{
    const QString server = QStringLiteral("sunucu;\"eski\"");
    // A ';', quotes, a leading '=' and non-ASCII letters must all survive being written and read
    // back.
    const QString database = QStringLiteral("=VEZ;İĞÜ");
    {
        Ledger ledger(path());
        ledger.record(server, database, m_when);
    }
    const Ledger reread(path());
    QVERIFY(reread.contains(server, database));
    // fields must split back exactly what line built, time included.
    QCOMPARE(Ledger::fields(Ledger::line(server, database, m_when)),
             (QStringList{server, database, QStringLiteral("2026-12-13 02:30:05")}));
}

void LedgerTest::anUnwritablePlaceIsAnError()
{
    const QString inMissingFolder = m_dir->filePath(QStringLiteral("yok/defter.csv"));
    // A folder that does not exist makes the constructor throw yorsabat::Error.
    QVERIFY_THROWS_EXCEPTION(yorsabat::Error, Ledger{inMissingFolder});
}

QTEST_GUILESS_MAIN(LedgerTest)
#include "tst_ledger.moc"

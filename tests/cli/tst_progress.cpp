// What the command line tells as a run goes and how it ends: the lines on
// standard error and the exit status of a summary.
#include "cli/ExitStatus.h"
#include "cli/Progress.h"

#include <QtTest>

#include <QTemporaryFile>

using namespace yorsabat::run;
using namespace yorsabat::cli;
using Kind = TurnOutcome::Kind;

// Qt Test runs each private slot as a test, and a slot with a _data twin runs once for every row
// that twin adds.
class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void outcomeLines_data();
    void outcomeLines();
    void barFitsItsWidth_data();
    void barFitsItsWidth();
    void withoutATerminalOneLinePerFinishedTarget();
    void onATerminalTheBarIsRedrawnAndFailuresKeepALine();
    void exitStatuses_data();
    void exitStatuses();
};

namespace {
// Sets only kind and error, so a row can name just the outcome it needs; every other TurnOutcome
// field keeps its default.
TurnOutcome outcome(Kind kind, const QString &error = {})
{
    TurnOutcome o;
    o.kind = kind;
    o.error = error;
    return o;
}

// Runs `report` against a ProgressReport writing to a file, returns what it wrote.
QByteArray written(bool terminal, const std::function<void(ProgressReport &)> &report)
{
    // The QTemporaryFile holds the name and is later read through its own handle, which is still
    // at offset 0 because nothing was written through it. If it cannot open, the marker string
    // returned matches no expected text, so the comparison fails instead of the test going on.
    QTemporaryFile file;
    if (!file.open())
        return "cannot open";
    // ProgressReport writes to a C stream, so a second handle is opened by name in binary mode,
    // which keeps line ends byte for byte.
    std::FILE *out = std::fopen(file.fileName().toLocal8Bit().constData(), "wb");
    {
        // The inner block ends the ProgressReport's life before fclose, so anything it writes on
        // destruction is in the stream before the file is closed. The 3 is the total that the
        // terminal test later sees as "2/3".
        ProgressReport progress(out, terminal, 3);
        report(progress);
    }
    std::fclose(out);
    return file.readAll();
}
} // namespace

void ProgressTest::outcomeLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected");
    // The column holds Kind as an int. Done and EndedByScript are expected to print the same word.
    QTest::newRow("done") << int(Kind::Done) << QString() << "VEZ_001_2024: tamam";
    QTest::newRow("ended by the script") << int(Kind::EndedByScript) << QString() << "VEZ_001_2024: tamam";
    // A multi-line error is folded onto one line, with the newline turned into a space.
    QTest::newRow("failed, on one line") << int(Kind::Failed) << "Invalid object name 'X'.\nsecond"
                                         << "VEZ_001_2024: hata: Invalid object name 'X'. second";
    // For a cancelled target the error text is dropped and only the word is shown.
    QTest::newRow("cancelled") << int(Kind::Cancelled) << "İşlem iptal edildi."
                               << "VEZ_001_2024: iptal";
    QTest::newRow("not started") << int(Kind::NotStarted) << QString() << "VEZ_001_2024: başlamadı";
}

void ProgressTest::outcomeLines()
{
    QFETCH(int, kind);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    QCOMPARE(outcomeLine(QStringLiteral("VEZ_001_2024"), outcome(Kind(kind), error)), expected);
}

void ProgressTest::barFitsItsWidth_data()
{
    QTest::addColumn<int>("finished");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    const QString left = QStringLiteral("Kalan süre: yaklaşık 12 sn");
    // The bar has 20 cells. Here 0 of 300 fills none, and the line is 69 characters long, within
    // 79.
    QTest::newRow("start") << 0 << "VEZ_001_2024" << 79 << "[....................] 0/300 VEZ_001_2024  " + left;
    // 100 of 300 is 100*20/300 = 6.67 cells, shown as 6 '#', so the fill rounds down.
    QTest::newRow("a third") << 100 << "VEZ_101_2024" << 79 << "[######..............] 100/300 VEZ_101_2024  " + left;
    // At width 62 the name is cut to "VE" plus an ellipsis. The bar and its space take 23
    // characters, "300/300 " takes 8, "VE…" 3, the two spaces 2 and the remaining-time text 26,
    // for exactly 62.
    QTest::newRow("long name cut") << 300 << "VEZ_300_2024_UZUN_BIR_AD" << 62
                                   << "[####################] 300/300 VE\u2026  " + left;
}

void ProgressTest::barFitsItsWidth()
{
    QFETCH(int, finished);
    QFETCH(QString, current);
    QFETCH(int, width);
    QFETCH(QString, expected);
    const QString bar = barLine(finished, 300, current, QStringLiteral("Kalan süre: yaklaşık 12 sn"), width);
    QCOMPARE(bar, expected);
    // Besides matching the exact text, the line must never be longer than the width it was given.
    QVERIFY(bar.size() <= width);
}

void ProgressTest::withoutATerminalOneLinePerFinishedTarget()
{
    // Without a terminal, starting() prints nothing and each finished target prints one line. A
    // NotStarted outcome (C) prints nothing, and end() adds nothing.
    const QByteArray text = written(false, [](ProgressReport &p) {
        p.starting(QStringLiteral("A"));
        p.finished(QStringLiteral("A"), outcome(Kind::Done));
        p.starting(QStringLiteral("B"));
        p.finished(QStringLiteral("B"), outcome(Kind::Failed, QStringLiteral("kilitlendi")));
        p.finished(QStringLiteral("C"), outcome(Kind::NotStarted));
        p.end();
    });
    QCOMPARE(text, QByteArray("A: tamam\nB: hata: kilitlendi\n"));
}

void ProgressTest::onATerminalTheBarIsRedrawnAndFailuresKeepALine()
{
    // On a terminal a success leaves no line of its own. The bar is redrawn after a carriage
    // return, a failure overwrites the bar after \r and keeps its own line, and end() finishes
    // with a newline, so exactly two newlines appear.
    const QByteArray text = written(true, [](ProgressReport &p) {
        p.starting(QStringLiteral("A"));
        p.finished(QStringLiteral("A"), outcome(Kind::Done));
        p.starting(QStringLiteral("B"));
        p.finished(QStringLiteral("B"), outcome(Kind::Failed, QStringLiteral("kilitlendi")));
        p.end();
    });
    QVERIFY(!text.contains("A: tamam"));
    QVERIFY(text.contains("\rB: hata: kilitlendi\n"));
    QVERIFY(text.contains("\r[......"));
    QVERIFY(text.contains("2/3"));
    QVERIFY(text.endsWith('\n'));
    QCOMPARE(text.count('\n'), 2); // the failure's line and the end, nothing else scrolls
}

void ProgressTest::exitStatuses_data()
{
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("loginsRefused");
    QTest::addColumn<bool>("ledgerBroken");
    QTest::addColumn<int>("expected");
    const int done = int(Kind::Done), byScript = int(Kind::EndedByScript), failed = int(Kind::Failed),
              notStarted = int(Kind::NotStarted), cancelledKind = int(Kind::Cancelled);
    QTest::newRow("all done") << QList<int>{done, byScript} << false << 0 << false << int(kAllDone);
    QTest::newRow("one failed") << QList<int>{done, failed} << false << 0 << false << int(kSomeFailed);
    // A failure followed by targets that never started still counts as some failed, not as nothing
    // started.
    QTest::newRow("stopped after a failure")
        << QList<int>{failed, notStarted} << false << 0 << false << int(kSomeFailed);
    // Every target unstarted with a refused login gives kNothingStarted. The next row shows that
    // one target that ran turns the same refusal into kSomeFailed.
    QTest::newRow("no login at all") << QList<int>{notStarted, notStarted} << false << 1 << false
                                     << int(kNothingStarted);
    QTest::newRow("one server refused, one ran")
        << QList<int>{done, notStarted} << false << 1 << false << int(kSomeFailed);
    // The cancelled flag gives kCancelled even though one target had finished.
    QTest::newRow("cancelled") << QList<int>{done, cancelledKind, notStarted} << true << 0 << false << int(kCancelled);
    // A broken ledger outweighs cancellation: with cancelled set, the status is still kSomeFailed.
    QTest::newRow("ledger refused a line") << QList<int>{done, notStarted} << true << 0 << true << int(kSomeFailed);
}

void ProgressTest::exitStatuses()
{
    QFETCH(QList<int>, kinds);
    QFETCH(bool, cancelled);
    QFETCH(int, loginsRefused);
    QFETCH(bool, ledgerBroken);
    QFETCH(int, expected);
    // The summary is built from kinds alone, so its outcomes carry no error text and only the
    // kinds and the two flags decide the status.
    RunSummary summary;
    for (int kind : kinds)
        summary.outcomes.append(outcome(Kind(kind)));
    summary.cancelled = cancelled;
    summary.loginsRefused = loginsRefused;
    QCOMPARE(int(exitStatusFor(summary, ledgerBroken)), expected);
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"

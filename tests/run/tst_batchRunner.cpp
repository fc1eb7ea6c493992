/*
 * Tests BatchRunner against a scripted SharedQuery (Journal), plain UI ports and a
 * RecordingProgress, all wired together by Fixture. Each test sets the checked databases, the
 * editor text, the report boxes and RunOptions, then calls run(). It compares the journal of sent
 * statements and report markers, the check marks left, the status writes, the progress calls and
 * the busy-cursor counts. The journal puts statements and report markers in one list, so their
 * relative order is checked too. Failures, cancellations and transaction counts are scripted
 * through the Journal's failOn, cancelOn and tranCounts lists before run() is called.
 */
#include "core/Error.h"
#include "data/OdbcBatch.h"
#include "tests/support/PlainPorts.h"
#include "run/BatchProgress.h"
#include "run/ui/BatchRunner.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "run/SharedQuery.h"

#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;

namespace {

// Records every statement and every report in one journal; "USE [x]" makes x
// current; a statement listed in failOn raises; one listed in cancelOn is
// cancelled once for each time it is listed, after the server ran it when
// the list says "ran:" before it. @@TRANCOUNT reads give tranCounts in turn,
// the last one again and again, and are journalled with traceTranCount.
struct Journal : SharedQuery
{
    // Each statement, opened query, report marker and traced @@TRANCOUNT read, in call order;
    // tests compare it as a whole list.
    QStringList entries;
    // Changed only by a USE that gets past the failOn check, so a refused USE leaves the previous
    // database current.
    QString current = QStringLiteral("master");
    // Exact statement texts that throw Error("refused: " + text); entries are never consumed, so a
    // listed text fails every time it is sent.
    QStringList failOn;
    // Each entry is consumed by removeOne, so listing a text twice cancels it twice; the "ran:"
    // prefix makes lastRanToEnd() report true for that cancellation.
    QStringList cancelOn;
    // Example: {1, 0, 1} gives reads of 1, then 0, then 1 for every later read.
    QList<int> tranCounts{0};
    bool traceTranCount = false;
    // Reset by every execSql and set only by a "ran:" cancellation, so it describes the latest
    // statement alone.
    bool ranToEnd = false;
    std::function<void()> cancelPressed; // the user's Cancel that cancelled a statement
    // Pointers into each QString's buffer; equal pointers show that two sends shared one text and
    // were not copies.
    QList<const QChar *> textsSent;      // where each text sent lies in memory

    void execSql(const QString &sql) override
    {
        entries << sql;
        // Recorded before any throw, so a refused or cancelled statement still appears in the
        // journal.
        textsSent << sql.constData();
        ranToEnd = false;
        if (failOn.contains(sql))
            throw Error(QStringLiteral("refused: ") + sql);
        // The "ran:" form is tried first; when both forms are listed, one call removes only the
        // "ran:" one.
        const bool ran = cancelOn.removeOne(QStringLiteral("ran:") + sql);
        if (ran || cancelOn.removeOne(sql)) {
            ranToEnd = ran;
            throw data::cancelledError();
        }
        if (sql.startsWith(QLatin1String("USE [")))
            current = sql.mid(5, sql.size() - 6).replace(QLatin1String("]]"), QLatin1String("]"));
    }
    void open(const QString &sql) override { entries << QStringLiteral("open ") + sql; }
    QString currentDatabase() const override { return current; }
    int openTransactions() override
    {
        if (traceTranCount)
            entries << QStringLiteral("SELECT @@TRANCOUNT");
        // takeFirst only while more than one value is left, so the last value repeats for every
        // later read.
        return tranCounts.size() > 1 ? tranCounts.takeFirst() : tranCounts.first();
    }
    // The count and the next USE go as one batch: journalled as one entry
    // when counts are traced.
    int openTransactionsThenUse(const QString &use) override
    {
        // Tracing is switched off for the inner read so that it adds no separate line; the
        // combined entry below stands for both.
        const bool trace = std::exchange(traceTranCount, false);
        const int open = openTransactions();
        traceTranCount = trace;
        if (trace)
            entries << QStringLiteral("SELECT @@TRANCOUNT\n") + use;
        else
            entries << use;
        if (failOn.contains(use))
            throw Error(QStringLiteral("refused: ") + use);
        // current moves before the cancel check: a "ran:" cancellation here means the server did
        // switch databases, and the runner has to send a USE to go back.
        current = use.mid(5, use.size() - 6).replace(QLatin1String("]]"), QLatin1String("]"));
        // Only the "ran:" form is looked at here; a plain entry for this text is left in cancelOn.
        if (cancelOn.removeOne(QStringLiteral("ran:") + use)) {
            if (cancelPressed)
                cancelPressed();
            throw data::cancelledError();
        }
        return open;
    }
    bool lastRanToEnd() const override { return ranToEnd; }
};

// Records begin, each databaseStarting and end as text. cancelRequested() turns true once started
// reaches cancelAfter. With cancelAfter 1 it is false before the first database starts and true
// after it. With 0 it is true at once, and with -1 it is never true.
struct RecordingProgress : BatchProgress
{
    QStringList calls;
    int cancelAfter = -1; // databases started before Cancel is pressed
    // Incremented by databaseStarting only, so it counts turns begun, not turns finished.
    int started = 0;
    void begin(int total) override { calls << QStringLiteral("begin %1").arg(total); }
    bool cancelRequested() override { return cancelAfter >= 0 && started >= cancelAfter; }
    void databaseStarting(int number, int total, const QString &name) override
    {
        ++started;
        calls << QStringLiteral("%1/%2 %3").arg(number).arg(total).arg(name);
    }
    void end() override { calls << QStringLiteral("end"); }
};

// Builds a BatchRunner over the Journal and the plain ports. runner is declared last, so it is
// constructed after every member it refers to. Its two report callbacks are the detailed and the
// summary report, in that order.
struct Fixture
{
    Journal query;
    plain::CheckList list;
    plain::Toggle detailedBox;
    plain::Toggle summaryBox;
    plain::Editor editor;
    plain::StatusLine status;
    plain::BusyCursor busy;
    RecordingProgress progress;
    BatchRunner runner{query,
                       {list, detailedBox, summaryBox, editor, status, busy, progress},
                       {[this] { report(QStringLiteral("DETAY"), QStringLiteral("detailed query")); },
                        [this] { report(QStringLiteral("OZET"), QStringLiteral("summary query")); }}};

    // A report puts its query into the editor, as the report commands do.
    void report(const QString &kind, const QString &queryText)
    {
        query.entries << QStringLiteral("%1 in %2").arg(kind, query.current);
        // The replaced text is what later executions read, which is why a report turn can send
        // "detailed query" instead of the user's SQL.
        editor.setText(queryText);
    }

    // Replaces the whole list; each pair is a database name and its check mark.
    void items(const QList<QPair<QString, bool>> &items) { list.items = items; }
    // Check marks in list order; the runner clears a database's mark when its turn completes, so a
    // true left after a run marks a database not done.
    QList<bool> checks() const
    {
        QList<bool> result;
        for (const auto &item : list.items)
            result << item.second;
        return result;
    }
};

} // namespace

class BatchRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void turnByReportBoxes_data();
    void turnByReportBoxes();
    void walksCheckedItemsInOrder();
    void nothingCheckedSendsNothing();
    void errorInSecondDatabaseStopsThere();
    void failingUseKeepsPreviousDatabase();
    void cancelAfterFirstDatabase();
    void cancelWhileUsingTheNextGoesBack();
    void cancelDuringLastDatabase_data();
    void cancelDuringLastDatabase();
    void emptyEditorInReportTurn_data();
    void emptyEditorInReportTurn();
    void nameIsQuotedAsIdentifier();
    void editorTextIsReadForEveryDatabase();
    void confirmationAsksBeforeAnything_data();
    void confirmationAsksBeforeAnything();
    void transactionsCheckedByTheirCount_data();
    void transactionsCheckedByTheirCount();
    void continueModeStopsAtCancel();
    void failureWithoutBatchStillLogged();
    void badGoLineSendsNothing();
    void repeatedBatchIsSentWithoutCopies();
};

// One row for each combination of the two report boxes, with the journal expected for a single
// database A.
void BatchRunnerTest::turnByReportBoxes_data()
{
    QTest::addColumn<bool>("detailed");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QStringList>("turn");

    QTest::newRow("neither") << false << false << QStringList{"USE [A]", "my sql"};
    // The detailed report runs before the SQL, and the SQL is read afterwards, so the report's
    // query is sent in place of "my sql".
    QTest::newRow("detailed") << true << false << QStringList{"USE [A]", "DETAY in A", "detailed query"};
    // The summary report runs after the user's SQL has been sent.
    QTest::newRow("summary") << false << true << QStringList{"USE [A]", "my sql", "OZET in A"};
    // With both boxes checked, no editor SQL is sent between the two reports.
    QTest::newRow("both") << true << true << QStringList{"USE [A]", "DETAY in A", "OZET in A"};
}

void BatchRunnerTest::turnByReportBoxes()
{
    QFETCH(bool, detailed);
    QFETCH(bool, summary);
    QFETCH(QStringList, turn);

    Fixture f;
    f.items({{"A", true}});
    f.detailedBox.checked = detailed;
    f.summaryBox.checked = summary;
    f.editor.setText(QStringLiteral("my sql"));
    f.runner.run();

    QCOMPARE(f.query.entries, turn);
    // A completed turn unchecks A, writes its name to the status line and turns the busy cursor on
    // once, then off.
    QCOMPARE(f.checks(), QList<bool>{false});
    QCOMPARE(f.status.writes, QStringList{"A"});
    QVERIFY(!f.busy.busy);
    QCOMPARE(f.busy.ons, 1);
}

void BatchRunnerTest::walksCheckedItemsInOrder()
{
    Fixture f;
    // Unchecked items are skipped without a USE or a progress call.
    f.items({{"A", true}, {"skip", false}, {"B", true}, {"C", true}, {"also skipped", false}});
    f.editor.setText(QStringLiteral("UPDATE T SET X = 1"));
    f.runner.run();

    QCOMPARE(f.query.entries, (QStringList{"USE [A]", "UPDATE T SET X = 1", "USE [B]", "UPDATE T SET X = 1", "USE [C]",
                                           "UPDATE T SET X = 1"}));
    QCOMPARE(f.checks(), (QList<bool>{false, false, false, false, false}));
    QCOMPARE(f.status.writes, (QStringList{"A", "B", "C"}));
    // Totals count only the checked items: 3 of the 5.
    QCOMPARE(f.progress.calls, (QStringList{"begin 3", "1/3 A", "2/3 B", "3/3 C", "end"}));
    QVERIFY(!f.runner.wasCancelled());

    // A second press right away has nothing to do.
    f.query.entries.clear();
    // Every mark was cleared by the first run, so this run sends nothing, yet still turns the busy
    // cursor on and off (ons becomes 2).
    f.runner.run();
    QVERIFY(f.query.entries.isEmpty());
    QCOMPARE(f.busy.ons, 2);
    QVERIFY(!f.busy.busy);
}

void BatchRunnerTest::nothingCheckedSendsNothing()
{
    Fixture f;
    f.items({{"A", false}, {"B", false}});
    // With nothing checked, neither the status line, the progress nor the journal is touched.
    f.status.value = QStringLiteral("before");
    f.runner.run();
    QVERIFY(f.query.entries.isEmpty());
    QCOMPARE(f.status.value, QStringLiteral("before"));
    QVERIFY(f.progress.calls.isEmpty());
    QVERIFY(!f.busy.busy);

    // An empty list behaves like a list with nothing checked.
    f.items({});
    f.runner.run();
    QVERIFY(f.query.entries.isEmpty());
}

void BatchRunnerTest::errorInSecondDatabaseStopsThere()
{
    Fixture f;
    f.items({{"A", true}, {"B", true}, {"C", true}});
    f.summaryBox.checked = true;
    f.editor.setText(QStringLiteral("my sql"));
    // The summary report has replaced the editor's text by B's turn.
    f.query.failOn << QStringLiteral("summary query");

    QVERIFY_THROWS_EXCEPTION(Error, f.runner.run());

    QCOMPARE(f.query.entries, (QStringList{"USE [A]", "my sql", "OZET in A", "USE [B]", "summary query"}));
    // A is done and unchecked; B failed and C never started, so both stay checked, and the
    // connection is left in B.
    QCOMPARE(f.checks(), (QList<bool>{false, true, true}));
    QCOMPARE(f.query.current, QStringLiteral("B"));
    QCOMPARE(f.status.writes, QStringList{"A"});
    QVERIFY(f.busy.busy); // until the periodic reset
    // Progress is ended even when the run throws.
    QCOMPARE(f.progress.calls.last(), QStringLiteral("end"));

    // The next press starts over at the failing database.
    f.query.failOn.clear();
    f.query.entries.clear();
    f.runner.run();
    // B is still checked, so a rerun begins with it and finishes all three.
    QCOMPARE(f.query.entries.first(), QStringLiteral("USE [B]"));
    QCOMPARE(f.checks(), (QList<bool>{false, false, false}));
}

void BatchRunnerTest::failingUseKeepsPreviousDatabase()
{
    Fixture f;
    f.items({{"A", true}, {"gone", true}});
    f.editor.setText(QStringLiteral("x"));
    // The refused USE throws before Journal changes current, so A must still be current
    // afterwards.
    f.query.failOn << QStringLiteral("USE [gone]");
    QVERIFY_THROWS_EXCEPTION(Error, f.runner.run());
    QCOMPARE(f.query.current, QStringLiteral("A"));
    // The database whose USE failed stays checked.
    QCOMPARE(f.checks(), (QList<bool>{false, true}));
}

void BatchRunnerTest::cancelWhileUsingTheNextGoesBack()
{
    // Cancel reaches the batch that counted A's transactions and moved to B:
    // B's turn never starts, and the connection is left where A's ended.
    Fixture f;
    f.items({{"A", true}, {"B", true}, {"C", true}});
    f.editor.setText(QStringLiteral("my sql"));
    // This entry cancels "USE [B]" after current has moved to B; the callback makes
    // cancelRequested() true from that moment.
    f.query.cancelOn << QStringLiteral("ran:USE [B]");
    f.query.cancelPressed = [&f] { f.progress.cancelAfter = 0; };
    f.runner.run();

    QVERIFY(f.runner.wasCancelled());
    // The trailing "USE [A]" is the runner going back; B never gets a progress call and stays
    // checked, like C.
    QCOMPARE(f.query.entries, (QStringList{"USE [A]", "my sql", "USE [B]", "USE [A]"}));
    QCOMPARE(f.query.current, QStringLiteral("A"));
    QCOMPARE(f.checks(), (QList<bool>{false, true, true}));
    QCOMPARE(f.status.writes, QStringList{"A"});
    QCOMPARE(f.progress.calls, (QStringList{"begin 3", "1/3 A", "end"}));
}

void BatchRunnerTest::cancelAfterFirstDatabase()
{
    Fixture f;
    f.items({{"A", true}, {"B", true}, {"C", true}});
    f.detailedBox.checked = true;
    // cancelRequested() turns true as soon as A starts, yet A's turn runs to its end: the report
    // and the query it left are both sent.
    f.progress.cancelAfter = 1;
    f.editor.setText(QStringLiteral("my sql"));
    f.status.value = QStringLiteral("before");
    f.runner.run();

    QVERIFY(f.runner.wasCancelled());
    QCOMPARE(f.query.entries, (QStringList{"USE [A]", "DETAY in A", "detailed query"}));
    QCOMPARE(f.checks(), (QList<bool>{false, true, true}));
    QCOMPARE(f.status.writes, QStringList{"A"});
    // B is never started, and progress still gets its end call.
    QCOMPARE(f.progress.calls, (QStringList{"begin 3", "1/3 A", "end"}));
    QVERIFY(!f.busy.busy);
}

void BatchRunnerTest::cancelDuringLastDatabase_data()
{
    QTest::addColumn<int>("databases");
    QTest::newRow("the only one") << 1;
    QTest::newRow("the last of three") << 3;
}

void BatchRunnerTest::cancelDuringLastDatabase()
{
    // Cancel pressed while the last turn runs: the turn completes, and the
    // run says it was cancelled.
    QFETCH(int, databases);
    Fixture f;
    const QStringList names{"A", "B", "C"};
    for (int i = 0; i < databases; ++i)
        f.list.items.append({names[i], true});
    // Cancel turns true only when the last database starts, so every turn completes and every mark
    // is cleared.
    f.progress.cancelAfter = databases;
    f.editor.setText(QStringLiteral("my sql"));
    f.runner.run();

    QVERIFY(f.runner.wasCancelled());
    QCOMPARE(f.checks(), QList<bool>(databases, false));
    QCOMPARE(f.status.writes.size(), databases);
    QCOMPARE(f.progress.calls.last(), QStringLiteral("end"));
    QVERIFY(!f.busy.busy);

    // The next run has nothing left and is not cancelled.
    f.progress.cancelAfter = -1;
    f.runner.run();
    // The cancelled state is not carried into the next run.
    QVERIFY(!f.runner.wasCancelled());
}

void BatchRunnerTest::emptyEditorInReportTurn_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("detailed");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<QStringList>("entries");
    // In A's turn nothing is sent before the summary; in B's turn the summary report of A has
    // filled the editor, so its query is sent.
    const QStringList twoSummaries{"USE [A]", "OZET in A", "USE [B]", "summary query", "OZET in B"};
    QTest::newRow("empty, summary") << QString() << false << true << twoSummaries;
    // Whitespace-only text is treated like empty text.
    QTest::newRow("blank, summary") << QStringLiteral("  \n\t ") << false << true << twoSummaries;
    // Empty text does not stop the detailed report; the report's query is then sent from the
    // editor it filled.
    QTest::newRow("empty, detailed") << QString() << true << false
                                     << QStringList{"USE [A]", "DETAY in A", "detailed query",
                                                    "USE [B]", "DETAY in B", "detailed query"};
    // With both boxes checked, no editor text is sent at all, so an empty editor changes nothing.
    QTest::newRow("empty, both") << QString() << true << true << QStringList{"USE [A]", "DETAY in A", "OZET in A",
                                                                             "USE [B]", "DETAY in B", "OZET in B"};
}

void BatchRunnerTest::emptyEditorInReportTurn()
{
    // Nothing to send is no error in a turn that produces a report.
    QFETCH(QString, editor);
    QFETCH(bool, detailed);
    QFETCH(bool, summary);
    QFETCH(QStringList, entries);
    Fixture f;
    f.items({{"A", true}, {"B", true}});
    f.detailedBox.checked = detailed;
    f.summaryBox.checked = summary;
    f.editor.setText(editor);
    f.runner.run();
    QCOMPARE(f.query.entries, entries);
    QCOMPARE(f.checks(), (QList<bool>{false, false}));
    QCOMPARE(f.status.writes, (QStringList{"A", "B"}));
}

void BatchRunnerTest::nameIsQuotedAsIdentifier()
{
    Fixture f;
    // The name contains "]" and ";" to show that it is bracket-quoted, not spliced into the
    // statement.
    f.items({{"VEZ 001]x;DROP", true}});
    f.editor.setText(QStringLiteral("SELECT 1"));
    f.runner.run();
    QCOMPARE(f.query.entries.first(), QStringLiteral("USE [VEZ 001]]x;DROP]"));
    // The status line shows the raw name, not the quoted one.
    QCOMPARE(f.status.value, QStringLiteral("VEZ 001]x;DROP"));
}

void BatchRunnerTest::editorTextIsReadForEveryDatabase()
{
    // The detailed report replaces the editor's text; every later execution,
    // in that database and the next, runs the report query.
    Fixture f;
    f.items({{"A", true}, {"B", true}});
    f.editor.setText(QStringLiteral("my sql"));
    f.detailedBox.checked = true;
    f.runner.run();
    QCOMPARE(f.query.entries,
             (QStringList{"USE [A]", "DETAY in A", "detailed query", "USE [B]", "DETAY in B", "detailed query"}));
}

void BatchRunnerTest::confirmationAsksBeforeAnything_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Evet") << true;
    QTest::newRow("Hayır") << false;
}

void BatchRunnerTest::confirmationAsksBeforeAnything()
{
    QFETCH(bool, answer);
    Fixture f;
    // Four of the five items are checked; the question must count only those and skip "skip" when
    // naming the first three.
    f.items({{"A", true}, {"skip", false}, {"B", true}, {"C", true}, {"D", true}});
    f.editor.setText(QStringLiteral("x"));
    RunOptions options;
    options.confirmBeforeStart = true;
    f.runner.setOptions(options);
    QStringList asked;
    int sentBeforeAnswer = -1;
    // Records the question and how many entries were sent before the answer, to prove nothing goes
    // out first.
    f.runner.setConfirmation([&](const QString &question) {
        asked << question;
        sentBeforeAnswer = int(f.query.entries.size());
        return answer;
    });
    f.runner.run();

    // The question gives the count 4 and the first three checked names in list order.
    QCOMPARE(asked, QStringList{"Düzenleyicideki SQL 4 veritabanında çalıştırılacak (ilk üçü: A, B, C). "
                                "Devam edilsin mi?"});
    QCOMPARE(sentBeforeAnswer, 0);
    QCOMPARE(f.runner.wasCancelled(), !answer);
    // A yes gives 8 entries: a USE and "x" for each of the four databases.
    QCOMPARE(f.query.entries.size(), answer ? 8 : 0);
    // A declined run never turns the busy cursor on.
    QCOMPARE(f.busy.ons, answer ? 1 : 0);

    // Nothing checked: nothing to ask about.
    asked.clear();
    // With nothing checked, run() returns without asking.
    f.items({{"A", false}});
    f.runner.run();
    QVERIFY(asked.isEmpty());
}

void BatchRunnerTest::transactionsCheckedByTheirCount_data()
{
    QTest::addColumn<bool>("transaction"); // one transaction per database
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<QList<int>>("tranCounts"); // what the @@TRANCOUNT reads give, in turn
    QTest::addColumn<QStringList>("failOn");
    QTest::addColumn<QStringList>("cancelOn");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<bool>>("checks"); // A, B after the run
    QTest::addColumn<QString>("error");

    // With transactionPerDatabase, each turn sends this right after its USE.
    const QString begin = QStringLiteral("SET XACT_ABORT ON; BEGIN TRANSACTION");
    const QString count = QStringLiteral("SELECT @@TRANCOUNT");
    const QString commit = QStringLiteral("COMMIT TRANSACTION");
    const QString rollback = QStringLiteral("ROLLBACK TRANSACTION");
    const QString off = QStringLiteral("SET XACT_ABORT OFF");
    const QString cancelled = QStringLiteral("İşlem iptal edildi.");
    const QString leftOpen = QStringLiteral("Betik açık bir işlem bıraktı; geri alındı.");
    // The editor text "one\nGO\ntwo" splits into the batches "one\n" and "two"; the first keeps
    // its newline.
    const QStringList turnA{"USE [A]", "one\n", "two"};
    const QStringList turnB{"USE [B]", "one\n", "two"};
    const QStringList inTransactionA{"USE [A]", begin, "one\n", "two"};
    const QStringList inTransactionB{"USE [B]", begin, "one\n", "two"};

    // A count of 1 means only the runner's own transaction is open: it commits, then turns
    // XACT_ABORT off, in both databases.
    QTest::newRow("commits the turn's own transaction")
        << true << false << QList<int>{1} << QStringList() << QStringList()
        << inTransactionA + QStringList{count, commit, off} + inTransactionB + QStringList{count, commit, off}
        << QList<bool>{false, false} << QString();
    // A count of 0 sends no COMMIT; the test body also checks the log rows written for this row.
    QTest::newRow("the script committed or rolled back itself")
        << true << false << QList<int>{0} << QStringList() << QStringList()
        << inTransactionA + QStringList{count, off} + inTransactionB + QStringList{count, off}
        << QList<bool>{false, false} << QString();
    // A count of 2 means the script left one more open: the count is read again, everything is
    // rolled back and the run stops with both databases checked.
    QTest::newRow("the script left another open")
        << true << false << QList<int>{2} << QStringList() << QStringList()
        << inTransactionA + QStringList{count, count, rollback, off} << QList<bool>{true, true} << leftOpen;
    // A failing batch with a count of 1 is followed by a rollback, and the script's error is the
    // one raised.
    QTest::newRow("failure, still open") << true << false << QList<int>{1} << QStringList{"two"} << QStringList()
                                         << inTransactionA + QStringList{count, rollback, off}
                                         << QList<bool>{true, true} << "refused: two";
    // After a failure, a count of 0 means nothing is left to roll back.
    QTest::newRow("failure, XACT_ABORT rolled back")
        << true << false << QList<int>{0} << QStringList{"two"} << QStringList()
        << inTransactionA + QStringList{count, off} << QList<bool>{true, true} << "refused: two";
    // A refused COMMIT is followed by a new count and a rollback.
    QTest::newRow("commit refused") << true << false << QList<int>{1} << QStringList{commit} << QStringList()
                                    << inTransactionA + QStringList{count, commit, count, rollback, off}
                                    << QList<bool>{true, true} << "refused: COMMIT TRANSACTION";
    // A Cancel that reaches the COMMIT: the count says whether it was made.
    QTest::newRow("cancel as the commit ended")
        << true << false << QList<int>{1, 0, 1} << QStringList() << QStringList{commit}
        << inTransactionA + QStringList{count, commit, count, off} + inTransactionB + QStringList{count, commit, off}
        << QList<bool>{false, false} << QString();
    // After the cancelled COMMIT every read gives 1, so the transaction is rolled back and the run
    // stops with the cancellation message.
    QTest::newRow("cancel before the commit ran")
        << true << false << QList<int>{1} << QStringList() << QStringList{commit}
        << inTransactionA + QStringList{count, commit, count, count, rollback, off} << QList<bool>{true, true}
        << cancelled;
    // A cancelled XACT_ABORT OFF is sent again, and the run carries on to B without an error.
    QTest::newRow("cancel on turning XACT_ABORT off")
        << true << false << QList<int>{1} << QStringList() << QStringList{off}
        << inTransactionA + QStringList{count, commit, off, off} + inTransactionB + QStringList{count, commit, off}
        << QList<bool>{false, false} << QString();
    // A cancelled ROLLBACK is sent again; the error raised is still the script's failure.
    QTest::newRow("cancel on the rollback")
        << true << false << QList<int>{1} << QStringList{"two"} << QStringList{rollback}
        << inTransactionA + QStringList{count, rollback, rollback, off} << QList<bool>{true, true} << "refused: two";

    // Without the option the script's own transaction is looked at too,
    // counted in one batch with the next database's USE.
    const QStringList countThenB{"SELECT @@TRANCOUNT\nUSE [B]", "one\n", "two"};
    // The last database has no next USE, so its count is a read of its own.
    QTest::newRow("none left open") << false << false << QList<int>{0} << QStringList() << QStringList()
                                    << turnA + countThenB + QStringList{count} << QList<bool>{false, false}
                                    << QString();
    // Rolled back wherever the USE left the session; the connection goes
    // back to the database whose turn failed.
    QTest::newRow("left open: rolled back, the run stops")
        << false << false << QList<int>{1} << QStringList() << QStringList()
        << turnA + QStringList{countThenB.first(), count, rollback, "USE [A]"} << QList<bool>{true, true} << leftOpen;
    // Counts 1, 1, 0: A's leftover transaction is rolled back, B gets a fresh USE and runs, and
    // its read of 0 ends cleanly; only A stays checked, and the error counts one completed and one
    // failed database.
    QTest::newRow("left open, going on")
        << false << true << QList<int>{1, 1, 0} << QStringList() << QStringList()
        << turnA + QStringList{countThenB.first(), count, rollback} + turnB + QStringList{count}
        << QList<bool>{true, false}
        << "1 veritabanı tamamlandı, 1 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü";
    // When the script fails, the count is read on its own, without a USE, before the rollback.
    QTest::newRow("left open by a failing script")
        << false << false << QList<int>{1} << QStringList{"two"} << QStringList()
        << turnA + QStringList{count, rollback} << QList<bool>{true, true} << "refused: two";
    // The last batch cancelled once the server had run it: the turn is done.
    QTest::newRow("cancel after the last batch ran")
        << false << false << QList<int>{0} << QStringList() << QStringList{"ran:two"}
        << turnA + countThenB + QStringList{count} << QList<bool>{false, false} << QString();
    // A plain cancel of "two" stops the run after one count read, leaving both checked.
    QTest::newRow("cancel before the last batch ran")
        << false << false << QList<int>{0} << QStringList() << QStringList{"two"} << turnA + QStringList{count}
        << QList<bool>{true, true} << cancelled;
}

void BatchRunnerTest::transactionsCheckedByTheirCount()
{
    QFETCH(bool, transaction);
    QFETCH(bool, continueOnError);
    QFETCH(QList<int>, tranCounts);
    QFETCH(QStringList, failOn);
    QFETCH(QStringList, cancelOn);
    QFETCH(QStringList, sent);
    QFETCH(QList<bool>, checks);
    QFETCH(QString, error);

    Fixture f;
    f.items({{"A", true}, {"B", true}});
    f.editor.setText(QStringLiteral("one\nGO\ntwo"));
    RunOptions options;
    options.transactionPerDatabase = transaction;
    options.continueOnError = continueOnError;
    f.runner.setOptions(options);
    // Makes every @@TRANCOUNT read appear in the journal, so the expected lists can place them.
    f.query.traceTranCount = true;
    f.query.tranCounts = tranCounts;
    f.query.failOn = failOn;
    f.query.cancelOn = cancelOn;
    RunLog log;
    RunRecorder recorder(log);
    f.runner.setRecorder(&recorder);
    // The error that ended the run is the one raised, not the rollback's.
    QString raised;
    try {
        f.runner.run();
    } catch (const Error &e) {
        raised = e.message();
    }
    QCOMPARE(raised, error);
    QCOMPARE(f.query.entries, sent);
    QCOMPARE(f.checks(), checks);
    // Every database that ended checked has a row saying why.
    for (const QString &database : {QStringLiteral("A"), QStringLiteral("B")}) {
        bool failureRow = false;
        for (qsizetype i = 0; i < log.size(); ++i)
            failureRow |= log.at(i).database == database && log.at(i).outcome == RunLogEntry::Outcome::Failed;
        const bool checked = f.checks().at(database == u"A" ? 0 : 1);
        const bool ran = f.query.entries.contains(QStringLiteral("USE [%1]").arg(database));
        // Cancelled runs are left out of this check, because their rows are not expected to match
        // it.
        if (error != QStringLiteral("İşlem iptal edildi."))
            QCOMPARE(failureRow, checked && ran);
    }
    // Only this row checks the log content: one row per database, the first stating that the
    // script finished the transaction, with its result.
    if (QTest::currentDataTag() == QByteArray("the script committed or rolled back itself")) {
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).what, QStringLiteral("İşlemi betik bitirdi"));
        QCOMPARE(log.at(0).resultText(), QStringLiteral("Tamam"));
    }
}

void BatchRunnerTest::continueModeStopsAtCancel()
{
    // A cancelled statement is no failing database: the run ends there.
    struct CancelOn : Journal
    {
        void execSql(const QString &sql) override
        {
            Journal::execSql(sql);
            if (sql == u"slow")
                throw data::cancelledError();
        }
    };
    CancelOn query;
    plain::CheckList list;
    list.items = {{"A", true}, {"B", true}, {"C", true}};
    plain::Toggle detailed, summary;
    plain::Editor editor;
    plain::StatusLine status;
    plain::BusyCursor busy;
    RecordingProgress progress;
    BatchRunner runner(query, {list, detailed, summary, editor, status, busy, progress});
    RunOptions options;
    // Even with continueOnError set, a cancellation has to end the run instead of moving on to B.
    options.continueOnError = true;
    runner.setOptions(options);
    editor.setText(QStringLiteral("slow"));
    try {
        runner.run();
        QFAIL("no error");
    } catch (const Error &e) {
        // The error raised is the cancellation's own message.
        QCOMPARE(e.message(), QStringLiteral("İşlem iptal edildi."));
    }
    QCOMPARE(query.entries, (QStringList{"USE [A]", "slow"}));
    // A's turn did not complete, so A stays checked.
    QCOMPARE(list.items[0].second, true);
}

void BatchRunnerTest::failureWithoutBatchStillLogged()
{
    // A report that fails without sending anything (its workbook could not
    // be written) still leaves a row naming the database and the report.
    Fixture f;
    f.items({{"A", true}});
    f.summaryBox.checked = true;
    f.editor.setText(QStringLiteral("my sql"));
    RunLog log;
    RunRecorder recorder(log);
    f.runner.setRecorder(&recorder);
    // Replaces the fixture's reports: no detailed callback, and a summary that throws inside a
    // Labelled scope; the log row is expected to carry the scope's label and the thrown message.
    f.runner.setReports({{}, [&] {
                             const RunRecorder::Scope scope(&recorder, RunRecorder::Kind::Labelled,
                                                            QStringLiteral("Demirbaş Özet"));
                             throw Error(QStringLiteral("disk full"));
                         }});
    QVERIFY_THROWS_EXCEPTION(Error, f.runner.run());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).database, QStringLiteral("A"));
    QCOMPARE(log.at(0).what, QStringLiteral("Demirbaş Özet"));
    QCOMPARE(log.at(0).resultText(), QStringLiteral("Hata: disk full"));
}

void BatchRunnerTest::badGoLineSendsNothing()
{
    // Refused with its line before the question and before any USE.
    Fixture f;
    f.items({{"A", true}, {"B", true}});
    f.editor.setText(QStringLiteral("UPDATE T SET X = 1\nGO -1\nUPDATE T SET X = 2"));
    RunOptions options;
    options.confirmBeforeStart = true;
    f.runner.setOptions(options);
    bool asked = false;
    f.runner.setConfirmation([&](const QString &) { return asked = true; });
    try {
        f.runner.run();
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(u"satır 2"), qPrintable(e.message()));
    }
    QVERIFY(!asked);
    QVERIFY(f.query.entries.isEmpty());
    QCOMPARE(f.checks(), (QList<bool>{true, true}));
    // The text is rejected before the question, before any USE and before the busy cursor is
    // turned on.
    QCOMPARE(f.busy.ons, 0);
}

void BatchRunnerTest::repeatedBatchIsSentWithoutCopies()
{
    Fixture f;
    f.items({{"A", true}});
    // "GO 4" has the batch before it sent four times.
    f.editor.setText(QStringLiteral("INSERT T DEFAULT VALUES\nGO 4"));
    f.runner.run();
    QCOMPARE(f.query.entries, (QStringList{"USE [A]", "INSERT T DEFAULT VALUES\n", "INSERT T DEFAULT VALUES\n",
                                           "INSERT T DEFAULT VALUES\n", "INSERT T DEFAULT VALUES\n"}));
    // The four sends are one text in memory.
    for (qsizetype i = 2; i < f.query.textsSent.size(); ++i)
        QCOMPARE(f.query.textsSent.at(i), f.query.textsSent.at(1));
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(BatchRunnerTest)
#include "tst_batchRunner.moc"

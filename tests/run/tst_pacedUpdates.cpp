#include "run/ui/PacedUpdates.h"
#include "run/RunLog.h"
#include "run/ui/RunLogModel.h"
#include "tests/support/PlainPorts.h"

#include <QSignalSpy>
#include <QTest>

using namespace yorsabat;
using namespace yorsabat::run;

namespace {

// Every change that reaches the windows, in the order it reaches them.
QStringList shown;

struct RecordingList : plain::CheckList
{
    void setChecked(int index, bool checked) override
    {
        plain::CheckList::setChecked(index, checked);
        shown << QStringLiteral("mark %1 %2").arg(items.at(index).first).arg(checked);
    }
};

struct RecordingStatus : plain::StatusLine
{
    void setText(const QString &text) override
    {
        plain::StatusLine::setText(text);
        shown << QStringLiteral("status ") + text;
    }
};

struct RecordingProgress : BatchProgress
{
    int cancelAsked = 0;
    void begin(int total) override { shown << QStringLiteral("begin %1").arg(total); }
    bool cancelRequested() override
    {
        ++cancelAsked;
        return false;
    }
    void databaseStarting(int number, int total, const QString &name) override
    {
        shown << QStringLiteral("starting %1/%2 %3").arg(number).arg(total).arg(name);
    }
    void end() override { shown << QStringLiteral("end"); }
};

struct Views
{
    PacedUpdates pacer;
    RecordingList list;
    RecordingStatus status;
    RecordingProgress progress;
    PacedCheckList pacedList{list, pacer};
    PacedStatusLine pacedStatus{status, pacer};
    PacedBatchProgress pacedProgress{progress, pacer};

    Views()
    {
        for (const char *name : {"A", "B", "C"})
            list.addChecked(QString::fromLatin1(name));
        shown.clear();
    }
    // One database's turn as the batch reports it.
    void turn(int number, const QString &name)
    {
        pacedProgress.databaseStarting(number, 3, name);
        pacedStatus.setText(name);
        pacedList.setChecked(number - 1, false);
        (void)pacedProgress.cancelRequested();
    }
};

RunLogEntry entry(const QString &database, RunLogEntry::Outcome outcome = RunLogEntry::Outcome::Done)
{
    RunLogEntry e;
    e.database = database;
    e.what = QStringLiteral("SELECT 1");
    e.outcome = outcome;
    return e;
}

} // namespace

class PacedUpdatesTest : public QObject
{
    Q_OBJECT

private slots:
    void runShowsItsChangesTogetherInOrder();
    void frameComesAtMostEveryFortyMilliseconds();
    void longStatementStillShowsTheLastTurn();
    void outsideRunChangesShowAtOnce();
    void runLogRowsJoinInOneInsertion();
    void runLogDropsWhileRowsWait();
};

void PacedUpdatesTest::runShowsItsChangesTogetherInOrder()
{
    Views v;
    v.pacedProgress.begin(3);
    v.turn(1, QStringLiteral("A"));
    v.turn(2, QStringLiteral("B"));
    // Nothing of the turns is shown yet, but the run reads back what it set.
    QCOMPARE(shown, QStringList{u"begin 3"_qs});
    QVERIFY(!v.pacedList.isChecked(0));
    QVERIFY(!v.pacedList.isChecked(1));
    QVERIFY(v.pacedList.isChecked(2));
    QVERIFY(v.list.isChecked(0));
    QCOMPARE(v.pacedStatus.text(), u"B"_qs);
    QCOMPARE(v.status.text(), QString());

    v.turn(3, QStringLiteral("C"));
    v.pacedProgress.end();
    // At the end, as one turn after another leaves them: every mark, only
    // the newest status and progress, in the order the run gave them (a
    // finished database's mark before the next database's turn).
    QCOMPARE(shown, (QStringList{u"begin 3"_qs, u"mark A 0"_qs, u"mark B 0"_qs, u"starting 3/3 C"_qs, u"status C"_qs,
                                 u"mark C 0"_qs, u"end"_qs}));
    QCOMPARE(v.status.writes, QStringList{u"C"_qs});
    for (const auto &item : v.list.items)
        QVERIFY(!item.second);
    QVERIFY(v.progress.cancelAsked >= 3); // the window still takes Cancel at every turn
}

void PacedUpdatesTest::frameComesAtMostEveryFortyMilliseconds()
{
    Views v;
    v.pacedProgress.begin(3);
    v.turn(1, QStringLiteral("A"));
    QCOMPARE(shown.size(), 1);
    QTest::qSleep(PacedUpdates::kFrameMs + 5); // no event loop: a busy run
    v.turn(2, QStringLiteral("B"));
    // The frame shows everything that waited, the second turn's mark included.
    QCOMPARE(shown, (QStringList{u"begin 3"_qs, u"mark A 0"_qs, u"starting 2/3 B"_qs, u"status B"_qs, u"mark B 0"_qs}));
    v.pacedProgress.end();
}

void PacedUpdatesTest::longStatementStillShowsTheLastTurn()
{
    // A statement that takes long waits with the event loop running: the
    // finished turn's mark and the next database show meanwhile.
    Views v;
    v.pacedProgress.begin(3);
    v.pacedProgress.databaseStarting(1, 3, QStringLiteral("A"));
    v.pacedList.setChecked(0, false);
    v.pacedProgress.databaseStarting(2, 3, QStringLiteral("B"));
    QTRY_COMPARE_WITH_TIMEOUT(shown, (QStringList{u"begin 3"_qs, u"mark A 0"_qs, u"starting 2/3 B"_qs}), 1000);
    v.pacedProgress.end();
}

void PacedUpdatesTest::outsideRunChangesShowAtOnce()
{
    Views v;
    v.pacedStatus.setText(QStringLiteral("x"));
    v.pacedList.setChecked(1, false);
    QCOMPARE(shown, (QStringList{u"status x"_qs, u"mark B 0"_qs}));
    // A run's window gone without its end still lets go.
    {
        PacedBatchProgress progress(v.progress, v.pacer);
        progress.begin(1);
        QVERIFY(v.pacer.holding());
    }
    QVERIFY(!v.pacer.holding());
}

void PacedUpdatesTest::runLogRowsJoinInOneInsertion()
{
    RunLog log;
    RunLogModel model(log);
    PacedUpdates pacer;
    model.setPacer(&pacer);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    log.append(entry(u"A"_qs));
    QCOMPARE(model.rowCount(), 1); // no run: at once
    pacer.hold();
    for (const QString &name : {u"B"_qs, u"C"_qs, u"D"_qs})
        log.append(entry(name));
    QCOMPARE(model.rowCount(), 1);
    pacer.release();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 3);
    QCOMPARE(model.entry(3).database, u"D"_qs);
}

void PacedUpdatesTest::runLogDropsWhileRowsWait()
{
    // The log keeps 3 rows; the table follows it also when rows went off the
    // front while the new ones waited, and the filter still holds.
    RunLog log(3);
    RunLogModel model(log);
    PacedUpdates pacer;
    model.setPacer(&pacer);
    model.setFilter(RunLogFilter::Failed);
    log.append(entry(u"A"_qs, RunLogEntry::Outcome::Failed));
    log.append(entry(u"B"_qs));
    pacer.hold();
    log.append(entry(u"C"_qs, RunLogEntry::Outcome::Failed));
    log.append(entry(u"D"_qs));
    QCOMPARE(model.rowCount(), 0); // A went off the front at once
    log.append(entry(u"E"_qs, RunLogEntry::Outcome::Failed));
    pacer.release();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.entry(0).database, u"C"_qs);
    QCOMPARE(model.entry(1).database, u"E"_qs);
}

QTEST_GUILESS_MAIN(PacedUpdatesTest)
#include "tst_pacedUpdates.moc"

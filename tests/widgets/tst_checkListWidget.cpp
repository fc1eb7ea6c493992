/*
 * Checks that toggling check marks in a CheckListWidget leaves the window showing exactly what the
 * widget paints from scratch, and that no item moves. Each data row lists the rows to toggle, in
 * order, and may name a row to scroll to afterwards. The test fills fifty checked items, shows the
 * list and records item 3's rectangle. It then toggles each listed row, processing events after
 * each one, and compares a screen grab of the window with the widget's own fresh grab.
 */
#include "widgets/CheckListWidget.h"

#include <QScreen>
#include <QtTest>

using yorsabat::widgets::CheckListWidget;

class CheckListWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void screenShowsEveryMark_data();
    void screenShowsEveryMark();
};

void CheckListWidgetTest::screenShowsEveryMark_data()
{
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<int>("shownAfter"); // the row scrolled into sight afterwards, or -1
    QTest::newRow("one in sight") << QList<int>{1} << -1;
    QTest::newRow("several, some out of sight") << QList<int>{0, 2, 3, 40, 41} << -1;
    // Row 2 is toggled twice and ends checked again, so the repaint must bring back the mark it
    // first removed.
    QTest::newRow("checked again") << QList<int>{2, 2} << -1;
    QTest::newRow("out of sight, then scrolled to") << QList<int>{2, 40, 41} << 41;
}

// What the screen shows after marks change is what the list paints afresh,
// and no item moves.
void CheckListWidgetTest::screenShowsEveryMark()
{
    QFETCH(QList<int>, unchecked);
    QFETCH(int, shownAfter);
    CheckListWidget list;
    list.resize(160, 120);
    for (int i = 0; i < 50; ++i) {
        auto *item = new QListWidgetItem(QStringLiteral("VEZ_%1_2024").arg(i, 3, 10, QLatin1Char('0')), &list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QRect before = list.visualItemRect(list.item(3));

    for (int row : unchecked) {
        QListWidgetItem *item = list.item(row);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();

    QCOMPARE(list.visualItemRect(list.item(3)), before);
    if (shownAfter >= 0) {
        list.scrollToItem(list.item(shownAfter));
        QCoreApplication::processEvents();
        QVERIFY(list.viewport()->rect().contains(list.visualItemRect(list.item(shownAfter))));
    }
    // grabWindow reads the pixels the window system holds for the window, while grab renders the
    // widget anew; converting both to RGB32 lets the two images be compared pixel for pixel
    // whatever format each grab returns.
    const QImage onScreen = list.screen()->grabWindow(list.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), painted.size());
    QVERIFY(onScreen == painted);
}

QTEST_MAIN(CheckListWidgetTest)
#include "tst_checkListWidget.moc"

#include "widgets/SizeCachingDelegate.h"

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QtTest>

using yorsabat::widgets::SizeCachingDelegate;

class SizeCachingDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void sizesAsMeasuredAndFollowTheFont();
};

namespace {

QSize measured(QListWidget &list, QAbstractItemDelegate &delegate, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.font = list.font();
    option.widget = &list;
    return delegate.sizeHint(option, list.model()->index(row, 0));
}

} // namespace

// Each item's size is what the plain delegate measures, for checkable and
// plain items of the same text alike, before and after the list's font
// changes, and after a check mark changes.
void SizeCachingDelegateTest::sizesAsMeasuredAndFollowTheFont()
{
    QListWidget list;
    auto *cached = new SizeCachingDelegate(&list);
    list.setItemDelegate(cached);
    QStyledItemDelegate plain;
    for (const QString &text : {QStringLiteral("VEZ_001_2024"), QStringLiteral("VEZ_001_2024"),
                                QStringLiteral("ÇOK_UZUN_BİR_ŞİRKET_ADI_2025"), QString()}) {
        auto *item = new QListWidgetItem(text, &list);
        if (list.count() != 2) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
    const auto compareAll = [&] {
        for (int row = 0; row < list.count(); ++row)
            QCOMPARE(measured(list, *cached, row), measured(list, plain, row));
    };
    compareAll();
    QVERIFY(measured(list, *cached, 0) != measured(list, *cached, 1)); // the check box counts
    list.item(0)->setCheckState(Qt::Unchecked);
    compareAll();
    QFont larger = list.font();
    larger.setPointSize(larger.pointSize() * 3);
    list.setFont(larger);
    compareAll();
}

QTEST_MAIN(SizeCachingDelegateTest)
#include "tst_sizeCachingDelegate.moc"

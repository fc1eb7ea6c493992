#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

class QStyle;

namespace yorsabat::widgets {

// A list view lays out every item again whenever one item's data changes,
// asking each for its size: a run that checks off one database after
// another would shape every name of the list on every repaint. The size of
// an item depends on its text, whether it has a check box, and the view's
// font and style; sizes are kept by those and forgotten when the view's
// font or style changes.
class SizeCachingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SizeCachingDelegate(QAbstractItemView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    mutable QHash<QString, QSize> m_checkable;
    mutable QHash<QString, QSize> m_plain;
    mutable QFont m_font;
    mutable QPointer<QStyle> m_style;
};

} // namespace yorsabat::widgets

/*
 * Answers size queries from two hashes keyed by display text, one for items with a check state and
 * one for items without, and asks the base delegate to measure only on a miss. Both hashes are
 * emptied when the option's style or font differs from the last one seen, and when the view gets a
 * style, font or screen change event.
 */
#include "widgets/SizeCachingDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QStyle>

namespace yorsabat::widgets {

SizeCachingDelegate::SizeCachingDelegate(QAbstractItemView *view) : QStyledItemDelegate(view)
{
    view->installEventFilter(this);
}

QSize SizeCachingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Items with an icon, or a size of their own, are measured every time.
    if (index.data(Qt::DecorationRole).isValid() || index.data(Qt::SizeHintRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    QStyle *style = option.widget ? option.widget->style() : nullptr;
    // A different style pointer or font means any kept size may be wrong, so both hashes start
    // over.
    if (style != m_style || option.font != m_font) {
        m_checkable.clear();
        m_plain.clear();
        m_style = style;
        m_font = option.font;
    }
    auto &sizes = index.data(Qt::CheckStateRole).isValid() ? m_checkable : m_plain;
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto known = sizes.constFind(text);
    if (known != sizes.cend())
        return *known;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes.insert(text, size);
    return size;
}

bool SizeCachingDelegate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        m_checkable.clear();
        m_plain.clear();
        break;
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace yorsabat::widgets

/*
 * Gives a horizontal header section heights that fit each caption wrapped to its column.
 * sectionSizeFromContents measures the caption at the section's text width.
 * initStyleOptionForIndex draws it with the same wrap flag, so what is painted matches what was
 * measured. A section resize changes that width, so refit makes the header recompute its heights.
 */
#include "widgets/WrappingHeader.h"

#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

namespace yorsabat {

WrappingHeader::WrappingHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A new column width changes where a caption wraps, so every resize triggers a refit.
    connect(this, &QHeaderView::sectionResized, this, &WrappingHeader::refit);
}

QSize WrappingHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (!model())
        return size;
    // The height 1 << 20 is large enough that only the width limits the wrap. Six pixels are added
    // for vertical padding.
    const QRect wrapped = fontMetrics().boundingRect(QRect(0, 0, textWidth(logicalIndex), 1 << 20),
                                                     wrapFlag(logicalIndex), caption(logicalIndex));
    size.setHeight(std::max(size.height(), wrapped.height() + 6));
    return size;
}

void WrappingHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Only the horizontal bits of the default alignment are kept; vertical centring and the wrap
    // flag are added to them.
    const int horizontal = int(defaultAlignment() & Qt::AlignHorizontal_Mask);
    option->textAlignment = Qt::Alignment(horizontal | int(Qt::AlignVCenter) | wrapFlag(logicalIndex));
}

int WrappingHeader::widestWordWidth(int logicalIndex) const
{
    if (!model())
        return 0;
    int widest = 0;
    for (const QString &word : caption(logicalIndex).split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // Includes the header margin on both sides plus 4 pixels.
    return widest + 2 * margin + 4;
}

QString WrappingHeader::caption(int logicalIndex) const
{
    return model()->headerData(logicalIndex, orientation()).toString();
}

int WrappingHeader::textWidth(int logicalIndex) const
{
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // Clamped to at least 1, so a very narrow column never passes a zero or negative width to
    // boundingRect.
    return std::max(1, sectionSize(logicalIndex) - 2 * margin - 2);
}

int WrappingHeader::wrapFlag(int logicalIndex) const
{
    if (!model())
        return Qt::TextWordWrap;
    const int width = textWidth(logicalIndex);
    const QRect byWords =
        fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, caption(logicalIndex));
    // Word wrapping cannot break a word wider than the column, so the measured width then exceeds
    // it. For a width of 60 and a word 90 wide, 90 > 60 selects TextWrapAnywhere.
    return byWords.width() > width ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
}

void WrappingHeader::refit()
{
    // The header caches its height; a new column width must recompute it.
    if (model() && count() > 0)
        headerDataChanged(Qt::Horizontal, 0, count() - 1);
    // Asks the view to lay out the header again with its new height.
    emit geometriesChanged();
}

} // namespace yorsabat

#pragma once

#include <QHeaderView>

namespace yorsabat {

// A column header that grows in height to show its whole caption: wrapped at
// blanks, and inside a word too long for the column. Captions keep the
// header's default horizontal alignment.
class WrappingHeader : public QHeaderView
{
public:
    explicit WrappingHeader(QWidget *parent);

    // The width a section needs for its caption's longest word, margins included.
    int widestWordWidth(int logicalIndex) const;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    QString caption(int logicalIndex) const;
    int textWidth(int logicalIndex) const;
    int wrapFlag(int logicalIndex) const;
    void refit();
};

} // namespace yorsabat

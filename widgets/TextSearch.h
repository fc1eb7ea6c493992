#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace yorsabat::widgets {

// The text in lower case the Turkish way: "I" becomes "ı" and "İ" becomes
// "i"; every other character by its own lower case. Each character stays one
// character, so positions in the result are positions in the text.
QString turkishLowerCase(QStringView text);

struct SearchOptions
{
    bool matchCase = false; // off: letters compared the Turkish way, "i"/"İ", "ı"/"I"
    bool wholeWord = false; // a match has no letter, digit or "_" right before or after it
};

// Where `needle` occurs in `text`, left to right, not overlapping. An empty
// needle occurs nowhere.
QList<qsizetype> findAll(QStringView text, QStringView needle, SearchOptions options);

} // namespace yorsabat::widgets

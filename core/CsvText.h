#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// CSV as the tool writes it for spreadsheet programs: ";" between fields (the
// list separator of a Turkish system), CR LF after each line, UTF-8.
namespace yorsabat::csv {

// What a cell holds: a text, or a number the server gave as a number.
enum class Kind { Text, Number };

// One field. A text that a spreadsheet would read as a formula (one that
// begins with "=", "+", "-", "@", a tab or a carriage return) gets a leading
// "'"; a number is written as it is. The field is then quoted (inner quotes
// doubled) when it holds ";", a quote or a line break.
QString field(const QString &value, Kind kind = Kind::Text);

// One line: the cells as fields joined by ";", ended by CR LF, in UTF-8.
// `kinds` gives each cell's kind by position; a cell past its end is a text.
QByteArray line(const QStringList &cells, const QList<Kind> &kinds = {});

} // namespace yorsabat::csv

/*
 * Writes the fixed-asset workbook in two passes over a fully read ResultSet, and compares two
 * workbooks byte for byte. The first pass measures each column's longest shown value to size the
 * columns; the second writes the title row and then one sheet row per result row. The sheet is
 * written to the ReplacingFile's temporary path and closed before commit puts it in place.
 * workbookDifference runs a Python script over both zip archives and returns an empty string when
 * they match.
 */
#pragma once

// The fixed-asset workbook as it was written when every row was read before
// the first went out: the yardstick the streamed workbook must equal byte for
// byte (but for the creation time libxlsxwriter stamps into it).

#include "reports/AssetColumns.h"
#include "xlsx/CNumericScope.h"
#include "xlsx/ReplacingFile.h"
#include "xlsx/XlsxSheet.h"
#include "data/ResultSet.h"
#include "core/Error.h"

#include <QDateTime>
#include <QProcess>

#include <algorithm>
#include <array>
#include <charconv>

namespace reference {

using namespace yorsabat::reports;
using yorsabat::data::ResultSet;

// Gives the shown length used for column widths. NULL is 0, text is its size, and a date is always
// 10. A number is as long as its shortest std::to_chars form: 1234 gives 4, and 0.5 gives 3.
inline int shownLength(const ResultSet &rows, std::int64_t row, int field, CellKind kind)
{
    if (rows.isNull(row, field))
        return 0;
    char buffer[64];
    switch (kind) {
    case CellKind::Text:
        return int(rows.asText(row, field).size());
    case CellKind::Date:
        return 10;
    case CellKind::Integer:
    case CellKind::IntegerText:
        return int(std::to_chars(buffer, buffer + sizeof buffer, rows.asInteger(row, field)).ptr - buffer);
    case CellKind::Amount:
        return int(std::to_chars(buffer, buffer + sizeof buffer, rows.asFloat(row, field)).ptr - buffer);
    }
    return 0;
}

inline void writeAssetWorkbook(const ResultSet &rows, const QString &path)
{
    // Field indices are resolved once, up front. A missing field throws before the ReplacingFile
    // is constructed.
    std::array<int, sheetColumns.size()> fields{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
        fields[c] = rows.fieldIndex(sheetColumns[c].field);
        if (fields[c] < 0)
            throw yorsabat::Error(QStringLiteral("Field '%1' not found.").arg(sheetColumns[c].field));
    }
    yorsabat::xlsx::ReplacingFile file(path);
    {
        // Kept alive while every cell is written and the sheet is closed; its scope ends just
        // before commit.
        const yorsabat::xlsx::CNumericScope numbersWithPoint;
        yorsabat::xlsx::XlsxSheet sheet(file.temporaryPath(), path);
        std::array<int, sheetColumns.size()> longest{};
        for (std::int64_t r = 0; r < rows.rowCount(); ++r)
            for (std::size_t c = 0; c < sheetColumns.size(); ++c)
                longest[c] = std::max(longest[c], shownLength(rows, r, fields[c], sheetColumns[c].kind));
        for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
            // Width is the larger of the title's length × 1.2 and the value width, plus 2, capped
            // at 255. Text widths are also scaled by 1.2. Example: a 10-character title over
            // 30-character text gives max(12, 36) + 2 = 38.
            const double title = sheetColumns[c].title.size() * 1.2;
            const double value = sheetColumns[c].kind == CellKind::Text ? longest[c] * 1.2 : longest[c];
            sheet.setColumnWidth(std::uint16_t(c), std::min(255.0, std::max(title, value) + 2.0));
        }
        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            sheet.writeText(0, std::uint16_t(c), sheetColumns[c].title.toString());
        for (std::int64_t r = 0; r < rows.rowCount(); ++r) {
            // Row 0 holds the titles, so result row r goes to sheet row r + 1.
            const auto sheetRow = static_cast<std::uint32_t>(r + 1);
            for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
                const int f = fields[c];
                const auto column = std::uint16_t(c);
                switch (sheetColumns[c].kind) {
                case CellKind::Text:
                    // NULL text and dates leave the cell unwritten. A date that does not give a
                    // valid QDateTime is skipped too.
                    if (!rows.isNull(r, f))
                        sheet.writeText(sheetRow, column, rows.asText(r, f));
                    break;
                case CellKind::Date:
                    if (!rows.isNull(r, f)) {
                        const QDateTime value = rows.asDateTime(r, f);
                        if (value.isValid())
                            sheet.writeDate(sheetRow, column, value);
                    }
                    break;
                case CellKind::Integer:
                case CellKind::IntegerText:
                    sheet.writeNumber(sheetRow, column, double(rows.asInteger(r, f)));
                    break;
                case CellKind::Amount:
                    sheet.writeNumber(sheetRow, column, rows.asFloat(r, f));
                    break;
                }
            }
        }
        // Closed inside the block, so the sheet is complete before commit replaces the file at
        // path.
        sheet.close();
    }
    file.commit();
}

// Empty when the two workbooks hold the same files with the same bytes, the
// creation and change times of docProps/core.xml aside; else what differs.
inline QString workbookDifference(const QString &left, const QString &right)
{
    // The script always exits 0 and reports through stdout. It prints nothing when the entry
    // names, in order, and every entry's bytes match. Otherwise it prints the two name lists or
    // the first differing entry. Only docProps/core.xml has its created and modified stamps
    // removed before comparing.
    static const char script[] = R"(
import re, sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
if a.namelist() != b.namelist():
    print('entries', a.namelist(), b.namelist()); sys.exit(0)
stamp = re.compile(rb'<dcterms:(created|modified)[^>]*>[^<]*<')
for name in a.namelist():
    x, y = a.read(name), b.read(name)
    if name == 'docProps/core.xml':
        x, y = stamp.sub(b'', x), stamp.sub(b'', y)
    if x != y:
        print('differs:', name); sys.exit(0)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), left, right});
    // A run that does not finish within 60 s, or exits non-zero, is reported with its stderr. This
    // keeps a failed run from being taken for an empty, equal result.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace reference

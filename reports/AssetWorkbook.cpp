#include "reports/AssetWorkbook.h"

#include "reports/AssetColumns.h"
#include "xlsx/CNumericScope.h"
#include "xlsx/ReplacingFile.h"
#include "xlsx/XlsxSheet.h"
#include "data/ResultSet.h"
#include "core/Error.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <charconv>

namespace yorsabat::reports {

using xlsx::CNumericScope;
using xlsx::ReplacingFile;
using xlsx::XlsxSheet;

namespace {

std::array<int, sheetColumns.size()> findFields(const server::ResultSet &rows)
{
    std::array<int, sheetColumns.size()> fields{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
        fields[c] = rows.fieldIndex(sheetColumns[c].field);
        if (fields[c] < 0)
            throw Error(QStringLiteral("Field '%1' not found.").arg(sheetColumns[c].field));
    }
    return fields;
}

// Characters a cell shows in a spreadsheet program, so that its column can
// be made wide enough before the first row goes out: dates as dd.mm.yyyy,
// numbers in their shortest form (as the program shows a general number).
int shownLength(const server::ResultSet &rows, std::int64_t row, int field, CellKind kind)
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

// Widths in characters: each column fits its title and its longest value,
// with a little room (capitals and Turkish letters run wider than digits).
std::array<double, sheetColumns.size()> columnWidths(const server::ResultSet &rows,
                                                     const std::array<int, sheetColumns.size()> &fields)
{
    std::array<int, sheetColumns.size()> longest{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c)
        longest[c] = 0;
    const std::int64_t count = rows.rowCount();
    for (std::int64_t r = 0; r < count; ++r)
        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            longest[c] = std::max(longest[c], shownLength(rows, r, fields[c], sheetColumns[c].kind));
    std::array<double, sheetColumns.size()> widths{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
        const double title = sheetColumns[c].title.size() * 1.2;
        const double value = sheetColumns[c].kind == CellKind::Text ? longest[c] * 1.2 : longest[c];
        widths[c] = std::min(255.0, std::max(title, value) + 2.0); // the programs' limit
    }
    return widths;
}

} // namespace

void writeAssetWorkbook(const server::ResultSet &rows, const QString &path)
{
    const auto fields = findFields(rows);

    ReplacingFile file(path);
    {
        const CNumericScope numbersWithPoint;
        XlsxSheet sheet(file.temporaryPath(), path);

        // The rows are all in memory: the widths are known before the first row.
        const auto widths = columnWidths(rows, fields);
        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            sheet.setColumnWidth(std::uint16_t(c), widths[c]);

        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            sheet.writeText(0, std::uint16_t(c), sheetColumns[c].title.toString());

        const std::int64_t count = rows.rowCount();
        for (std::int64_t r = 0; r < count; ++r) {
            const auto sheetRow = static_cast<std::uint32_t>(r + 1);
            for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
                const int f = fields[c];
                const auto column = std::uint16_t(c);
                switch (sheetColumns[c].kind) {
                case CellKind::Text:
                    if (!rows.isNull(r, f))
                        sheet.writeText(sheetRow, column, rows.asText(r, f));
                    break;
                case CellKind::Date:
                    // No value is no date: the epoch would read as a real one.
                    if (!rows.isNull(r, f)) {
                        const QDateTime value = rows.asDateTime(r, f);
                        if (value.isValid())
                            sheet.writeDate(sheetRow, column, value);
                    }
                    break;
                case CellKind::Integer:
                case CellKind::IntegerText:
                    // A quarter text that is not a whole number raises here.
                    sheet.writeNumber(sheetRow, column, double(rows.asInteger(r, f)));
                    break;
                case CellKind::Amount:
                    // The full double: narrowing would change accounting amounts.
                    sheet.writeNumber(sheetRow, column, rows.asFloat(r, f));
                    break;
                }
            }
        }
        sheet.close();
    }
    file.commit();
}

} // namespace yorsabat::reports

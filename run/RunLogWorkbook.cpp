/*
 * Writes the filtered run log rows as a single-sheet workbook. It uses the same titles and filter
 * as the CSV export, but writes typed cells. The sheet is written to the ReplacingFile's temporary
 * path and moved into place by commit only after the sheet is closed.
 */
#include "run/RunLogWorkbook.h"

#include "xlsx/CNumericScope.h"
#include "xlsx/ReplacingFile.h"
#include "xlsx/XlsxSheet.h"

namespace yorsabat::run {

namespace {

// A cell holds at most 32,767 bytes of text; cut at a character's start.
QByteArray cellText(const QString &text)
{
    constexpr qsizetype kMaxBytes = 32767;
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxBytes)
        return utf8;
    qsizetype end = kMaxBytes;
    // UTF-8 continuation bytes match 10xxxxxx. Stepping back until the byte at `end` is not one
    // means truncate cuts before a character's first byte, so a multibyte character is dropped
    // whole rather than split.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    utf8.truncate(end);
    return utf8;
}

} // namespace

void saveRunLogWorkbook(const RunLog &log, RunLogFilter filter, const QString &path)
{
    xlsx::ReplacingFile file(path);
    {
        // The scope is held while every cell is written and ends with the inner block, before
        // commit.
        const xlsx::CNumericScope numbersWithPoint;
        xlsx::XlsxSheet sheet(file.temporaryPath(), path);
        const QStringList titles = runLogTitles();
        for (int c = 0; c < titles.size(); ++c)
            sheet.writeText(0, std::uint16_t(c), titles.at(c));
        // Row 0 holds the titles. The row counter advances only for entries that pass the filter,
        // so no empty rows are left.
        std::uint32_t row = 1;
        for (qsizetype i = 0; i < log.size(); ++i) {
            const RunLogEntry &entry = log.at(i);
            if (!RunLog::passes(entry, filter))
                continue;
            sheet.writeDateTime(row, 0, entry.started);
            sheet.writeText(row, 1, cellText(entry.database));
            sheet.writeText(row, 2, cellText(entry.what));
            sheet.writeNumber(row, 3, double(entry.durationMs));
            // A negative count is left as an empty cell.
            if (entry.rowsAffected >= 0)
                sheet.writeNumber(row, 4, double(entry.rowsAffected));
            sheet.writeText(row, 5, cellText(entry.messages));
            sheet.writeText(row, 6, cellText(entry.resultText()));
            ++row;
        }
        sheet.close();
    }
    // Reached only after the sheet is closed and destroyed at the end of the inner block.
    file.commit();
}

} // namespace yorsabat::run

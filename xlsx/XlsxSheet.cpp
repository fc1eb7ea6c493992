/*
 * Writes a single worksheet through libxlsxwriter and turns each nonzero library error code into a
 * thrown Error via check() and fail(). The constructor opens the workbook in constant-memory mode,
 * adds the sheet and the date format, and each write method streams one cell into that sheet.
 * close() passes the workbook to workbook_close, which produces the file. The date-time format is
 * created lazily, on the first writeDateTime call, and lives as long as the workbook.
 */
#include "xlsx/XlsxSheet.h"

#include "core/Error.h"
#include "xlsx/NarrowFileName.h"

#include <QDateTime>
#include <QDir>

#include <xlsxwriter.h>

namespace yorsabat::xlsx {

XlsxSheet::XlsxSheet(const QString &filePath, const QString &shownPath) : m_shownPath(shownPath)
{
    // Value-initialising zeroes every option not set below.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
#ifdef _WIN32
    // Without a folder the C runtime's tmpfile() writes into the drive's
    // root, which users may not write to.
    static const QByteArray temporaryFolder = narrowFileName(QDir::tempPath()); // kept: the writer holds on to it
    options.tmpdir = const_cast<char *>(temporaryFolder.constData());
#endif
    options.use_zip64 = LXW_FALSE;
    const QByteArray name = narrowFileName(filePath);
    // A null workbook is reported as an allocation failure, whatever the library's actual cause.
    m_workbook = workbook_new_opt(name.constData(), &options);
    if (!m_workbook)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // Constant-memory sheets stream into a temporary file; failing to make it
    // is the usual cause of a missing sheet.
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_sheet)
        fail(LXW_ERROR_CREATING_TMPFILE);
    m_dateFormat = workbook_add_format(m_workbook);
    if (!m_dateFormat)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // This single format is reused by every writeDate call.
    format_set_num_format(m_dateFormat, "dd.mm.yyyy");
}

XlsxSheet::~XlsxSheet()
{
    // close() nulls this pointer, so a closed workbook is never freed a second time here.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void XlsxSheet::fail(int error) const
{
    // The path is shown with native separators, so on Windows "C:/out/a.xlsx" appears as
    // "C:\out\a.xlsx".
    throw Error(QStringLiteral("Cannot write the workbook '%1': %2")
                    .arg(QDir::toNativeSeparators(m_shownPath),
                         QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)))));
}

void XlsxSheet::check(int error) const
{
    if (error != LXW_NO_ERROR)
        fail(error);
}

void XlsxSheet::setColumnWidth(std::uint16_t column, double width)
{
    check(worksheet_set_column(m_sheet, column, column, width, nullptr));
}

void XlsxSheet::writeText(std::uint32_t row, std::uint16_t column, const QByteArray &utf8)
{
    // Returning early writes no cell at all, rather than a cell holding an empty string.
    if (utf8.isEmpty())
        return;
    check(worksheet_write_string(m_sheet, row, column, utf8.constData(), nullptr));
}

void XlsxSheet::writeText(std::uint32_t row, std::uint16_t column, const QString &text)
{
    if (text.isEmpty())
        return;
    writeText(row, column, text.toUtf8());
}

void XlsxSheet::writeNumber(std::uint32_t row, std::uint16_t column, double value)
{
    check(worksheet_write_number(m_sheet, row, column, value, nullptr));
}

namespace {

lxw_datetime cellDateTime(const QDateTime &value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    lxw_datetime cell{};
    cell.year = date.year();
    cell.month = date.month();
    cell.day = date.day();
    cell.hour = time.hour();
    cell.min = time.minute();
    // Milliseconds become fractional seconds, e.g. 12:30:45.250 gives sec 45.25. Fields are taken
    // as QDateTime holds them, with no time-zone conversion.
    cell.sec = time.second() + time.msec() / 1000.0;
    return cell;
}

} // namespace

void XlsxSheet::writeDateTime(std::uint32_t row, std::uint16_t column, const QDateTime &value)
{
    // Later calls reuse the format made on the first call.
    if (!m_dateTimeFormat) {
        m_dateTimeFormat = workbook_add_format(m_workbook);
        if (!m_dateTimeFormat)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        format_set_num_format(m_dateTimeFormat, "dd.mm.yyyy hh:mm:ss");
    }
    lxw_datetime cell = cellDateTime(value);
    check(worksheet_write_datetime(m_sheet, row, column, &cell, m_dateTimeFormat));
}

void XlsxSheet::writeDate(std::uint32_t row, std::uint16_t column, const QDateTime &value)
{
    lxw_datetime cell = cellDateTime(value);
    check(worksheet_write_datetime(m_sheet, row, column, &cell, m_dateFormat));
}

void XlsxSheet::close()
{
    lxw_workbook *workbook = m_workbook;
    m_workbook = nullptr; // workbook_close frees it, also when it fails
    m_sheet = nullptr;
    // The members are cleared before checking, so a thrown error leaves the destructor nothing to
    // free.
    check(workbook_close(workbook));
}

} // namespace yorsabat::xlsx

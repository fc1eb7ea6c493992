#include "reports/AssetWorkbook.h"

#include "reports/AssetColumns.h"
#include "xlsx/CNumericScope.h"
#include "xlsx/ReplacingFile.h"
#include "xlsx/XlsxSheet.h"
#include "data/ResultSet.h"
#include "core/Error.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace yorsabat::reports {

using xlsx::CNumericScope;
using xlsx::ReplacingFile;
using xlsx::XlsxSheet;

namespace {

std::array<int, sheetColumns.size()> findFields(const data::ResultSet &rows)
{
    std::array<int, sheetColumns.size()> fields{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
        fields[c] = rows.fieldIndex(sheetColumns[c].field);
        if (fields[c] < 0)
            throw Error(QStringLiteral("Field '%1' not found.").arg(sheetColumns[c].field));
    }
    return fields;
}

// Characters a number shows in a spreadsheet program: its shortest form,
// as the program shows a general number.
template <typename Number> int shownLength(Number value)
{
    char buffer[64];
    return int(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// Widths in characters: each column fits its title and its longest value,
// with a little room (capitals and Turkish letters run wider than digits).
std::array<double, sheetColumns.size()> columnWidths(const std::array<int, sheetColumns.size()> &longest)
{
    std::array<double, sheetColumns.size()> widths{};
    for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
        const double title = sheetColumns[c].title.size() * 1.2;
        const double value = sheetColumns[c].kind == CellKind::Text ? longest[c] * 1.2 : longest[c];
        widths[c] = std::min(255.0, std::max(title, value) + 2.0); // the programs' limit
    }
    return widths;
}

// A cell as the writer takes it: nothing, a number, UTF-8 text or a date.
using Cell = std::variant<std::monostate, double, QByteArray, QDateTime>;

struct CellBlock
{
    std::uint32_t firstSheetRow = 0;
    std::vector<Cell> cells; // row after row, sheetColumns.size() cells each
};

constexpr std::int64_t kBlockRows = 128;
constexpr std::size_t kWaitingBlocks = 1; // beyond that the reading side waits: memory stays flat

} // namespace

struct AssetWorkbookStream::Private
{
    explicit Private(const QString &path) : file(path), temporaryPath(file.temporaryPath()), shownPath(path) {}

    void writeSheet();
    // Converts and hands over the rows not yet passed: whole blocks, or all
    // of them when `last`.
    void passOn(const data::ResultSet &rows, bool last) noexcept;
    void convert(const data::ResultSet &rows, std::int64_t first, std::int64_t end, CellBlock &block);
    void stopWith(std::optional<Error> &slot, const Error &error);

    ReplacingFile file;
    const QString temporaryPath; // the writer's, so it never touches the file object
    QString shownPath;

    // The reading side's.
    bool fieldsFound = false;
    std::array<int, sheetColumns.size()> fields{};
    std::array<int, sheetColumns.size()> longest{};
    std::int64_t passed = 0;
    std::optional<Error> readError;

    // Shared with the writer, under the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CellBlock> waiting;
    bool ended = false;
    bool abandoned = false;
    std::optional<Error> writeError;
    std::array<double, sheetColumns.size()> widths{};

    std::thread writer;
};

void AssetWorkbookStream::Private::stopWith(std::optional<Error> &slot, const Error &error)
{
    {
        const std::lock_guard lock(mutex);
        if (!slot)
            slot = error;
        abandoned = true;
        waiting.clear();
    }
    changed.notify_all();
}

void AssetWorkbookStream::Private::convert(const data::ResultSet &rows, std::int64_t first, std::int64_t end,
                                           CellBlock &block)
{
    block.firstSheetRow = static_cast<std::uint32_t>(first + 1);
    block.cells.reserve(std::size_t(end - first) * sheetColumns.size());
    for (std::int64_t r = first; r < end; ++r) {
        for (std::size_t c = 0; c < sheetColumns.size(); ++c) {
            const int f = fields[c];
            const bool null = rows.isNull(r, f);
            // Each column fits its longest value as a spreadsheet program
            // shows it: dates as dd.mm.yyyy.
            int shown = 0;
            switch (sheetColumns[c].kind) {
            case CellKind::Text:
                if (null) {
                    block.cells.emplace_back();
                } else {
                    const QString text = rows.asText(r, f);
                    shown = int(text.size());
                    block.cells.emplace_back(text.toUtf8());
                }
                break;
            case CellKind::Date: {
                // No value is no date: the epoch would read as a real one.
                QDateTime value = null ? QDateTime() : rows.asDateTime(r, f);
                shown = null ? 0 : 10;
                if (value.isValid())
                    block.cells.emplace_back(std::move(value));
                else
                    block.cells.emplace_back();
                break;
            }
            case CellKind::Integer:
            case CellKind::IntegerText: {
                // A quarter text that is not a whole number raises here.
                const std::int64_t value = rows.asInteger(r, f);
                shown = null ? 0 : shownLength(value);
                block.cells.emplace_back(double(value));
                break;
            }
            case CellKind::Amount: {
                // The full double: narrowing would change accounting amounts.
                const double value = rows.asFloat(r, f);
                shown = null ? 0 : shownLength(value);
                block.cells.emplace_back(value);
                break;
            }
            }
            longest[c] = std::max(longest[c], shown);
        }
    }
}

void AssetWorkbookStream::Private::writeSheet()
{
    try {
        const CNumericScope numbersWithPoint; // for this thread, where the numbers are formatted
        XlsxSheet sheet(temporaryPath, shownPath);
        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            sheet.writeText(0, std::uint16_t(c), sheetColumns[c].title.toString());
        for (;;) {
            CellBlock block;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return abandoned || ended || !waiting.empty(); });
                if (abandoned)
                    return;
                if (waiting.empty())
                    break; // ended
                block = std::move(waiting.front());
                waiting.pop_front();
            }
            changed.notify_all();
            const std::size_t columns = sheetColumns.size();
            for (std::size_t i = 0; i < block.cells.size(); ++i) {
                const auto row = block.firstSheetRow + static_cast<std::uint32_t>(i / columns);
                const auto column = static_cast<std::uint16_t>(i % columns);
                const Cell &cell = block.cells[i];
                if (const double *number = std::get_if<double>(&cell))
                    sheet.writeNumber(row, column, *number);
                else if (const QByteArray *text = std::get_if<QByteArray>(&cell))
                    sheet.writeText(row, column, *text);
                else if (const QDateTime *date = std::get_if<QDateTime>(&cell))
                    sheet.writeDate(row, column, *date);
            }
        }
        // The widths go into the sheet's head, written at the close: they
        // can wait for the last row.
        for (std::size_t c = 0; c < sheetColumns.size(); ++c)
            sheet.setColumnWidth(std::uint16_t(c), widths[c]);
        sheet.close();
    } catch (const Error &e) {
        stopWith(writeError, e);
    } catch (const std::exception &e) {
        stopWith(writeError, Error(QStringLiteral("Cannot write the workbook '%1': %2")
                                       .arg(QDir::toNativeSeparators(shownPath), QString::fromLocal8Bit(e.what()))));
    }
}

AssetWorkbookStream::AssetWorkbookStream(const QString &path) : d(std::make_unique<Private>(path))
{
    d->writer = std::thread([p = d.get()] { p->writeSheet(); });
}

AssetWorkbookStream::~AssetWorkbookStream()
{
    {
        const std::lock_guard lock(d->mutex);
        d->abandoned = true;
    }
    d->changed.notify_all();
    if (d->writer.joinable())
        d->writer.join();
}

void AssetWorkbookStream::rowsRead(const data::ResultSet &rows) noexcept { d->passOn(rows, false); }

void AssetWorkbookStream::Private::passOn(const data::ResultSet &rows, bool last) noexcept
{
    if (readError)
        return;
    try {
        if (!fieldsFound) {
            fields = findFields(rows);
            fieldsFound = true;
        }
        // Whole blocks until the last: the rows may come one by one, and
        // every hand-over costs the writer a wake-up.
        const std::int64_t count = rows.rowCount();
        while (passed < count && (last || count - passed >= kBlockRows)) {
            const std::int64_t end = std::min(count, passed + kBlockRows);
            CellBlock block;
            convert(rows, passed, end, block);
            passed = end;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return abandoned || waiting.size() < kWaitingBlocks; });
                if (abandoned)
                    return; // the writer failed: finish() tells why
                waiting.push_back(std::move(block));
            }
            changed.notify_all();
        }
    } catch (const Error &e) {
        stopWith(readError, e);
    } catch (const std::exception &e) {
        stopWith(readError, Error(QString::fromLocal8Bit(e.what())));
    }
}

void AssetWorkbookStream::finish(const data::ResultSet &rows, const QString &path)
{
    d->passOn(rows, true); // the rest, and the fields of a result without rows
    {
        const std::lock_guard lock(d->mutex);
        d->widths = columnWidths(d->longest);
        d->ended = true;
    }
    d->changed.notify_all();
    d->writer.join();
    if (d->readError)
        throw *d->readError;
    if (d->writeError)
        throw *d->writeError;
    d->file.setFinalPath(path);
    d->file.commit();
}

void writeAssetWorkbook(const data::ResultSet &rows, const QString &path)
{
    findFields(rows); // a missing field is told before any file is made
    AssetWorkbookStream stream(path);
    stream.finish(rows, path);
}

} // namespace yorsabat::reports

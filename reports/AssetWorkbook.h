#pragma once

#include <QString>

#include <memory>

namespace yorsabat::data {
class ResultSet;
}

namespace yorsabat::reports {

// Writes a fixed-asset report's rows as an .xlsx workbook: row 1 the 21
// titles, then one row per result row, columns and cell types as
// AssetColumns.h lays them out. The workbook is written under a temporary
// name in the same folder and renamed to path only when complete, replacing a
// file of that name. Numbers are written with "." whatever the locale.
// Raises yorsabat::Error (a missing field, a quarter that is not a whole
// number, a file that cannot be written); the previous file is then kept.
void writeAssetWorkbook(const data::ResultSet &rows, const QString &path);

// The same workbook written while its rows are still being read: each block
// is turned into cells on the reading thread and written by a thread of its
// own, so that the workbook is done soon after the last row arrives. Only a
// few blocks wait at a time, so memory does not grow with the sheet.
class AssetWorkbookStream
{
public:
    // Reserves the temporary file beside path and starts the writer.
    // Raises yorsabat::Error when the folder cannot take it.
    explicit AssetWorkbookStream(const QString &path);
    // Without finish(), the writer stops and the temporary file is removed.
    ~AssetWorkbookStream();
    AssetWorkbookStream(const AssetWorkbookStream &) = delete;
    AssetWorkbookStream &operator=(const AssetWorkbookStream &) = delete;

    // On the reading thread, after rows were added: passes on the rows not yet
    // passed. Never raises: a failure of either half is kept for finish(),
    // and nothing more is written after it.
    void rowsRead(const data::ResultSet &rows) noexcept;

    // With every row read: passes on the rest, waits for the writer, and
    // renames the workbook to path (where the database's name is known only
    // now, it may differ from the one given first). Raises the first failure.
    void finish(const data::ResultSet &rows, const QString &path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yorsabat::reports

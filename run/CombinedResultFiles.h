#pragma once

#include <QString>

namespace yorsabat::run {

class CombinedResult;

// The combined grid as a file, the database column first. Both are written to
// a temporary name and renamed into place; a failure raises yorsabat::Error
// naming the file and leaves an existing file as it was.

// CSV: UTF-8 with a byte-order mark, ";" between fields, CR LF; values in the
// result's text form ("." as the decimal point, dates "yyyy-MM-dd hh:mm:ss").
void saveCombinedCsv(const CombinedResult &result, const QString &path);

// .xlsx: titles in the first row; integers, floats and decimals as numbers,
// dates as dates. A decimal or integer that a spreadsheet's number cannot hold
// exactly goes in as its exact text instead. A grid longer than a sheet is
// refused before anything is written.
void saveCombinedXlsx(const CombinedResult &result, const QString &path);

// Whether a decimal's exact text reads back unchanged from a double.
bool decimalFitsNumber(const QString &exactText);

} // namespace yorsabat::run

#pragma once

#include "run/RunLog.h"

namespace yorsabat::run {

// Writes the rows of the log that pass the filter as a one-sheet workbook:
// the titles, then one row per entry with the start as a date and time, the
// duration and the rows affected as numbers (empty when the server gave no
// count). Texts longer than a cell holds are cut. The file is written under
// a temporary name and renamed into place; raises yorsabat::Error naming it.
void saveRunLogWorkbook(const RunLog &log, RunLogFilter filter, const QString &path);

} // namespace yorsabat::run

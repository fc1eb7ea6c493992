#pragma once

namespace yorsabat {

// Call once the application object has taken the C library's locale from the
// environment. Qt keeps the user's locale for what the windows show; the C
// libraries underneath get a neutral one where the user's would break them:
// - numbers: files written by C libraries (workbooks) need a decimal point,
//   not a Turkish decimal comma;
// - character classes: the ODBC driver manager and the driver match
//   connection-string keywords without regard to case through the C library,
//   and under a Turkish locale "i" and "I" are not each other's case, so
//   "Driver=" and "TDS_Version=" went unrecognised and no connection could be
//   made. Text stays UTF-8.
void useNeutralCLibraryLocale();

} // namespace yorsabat

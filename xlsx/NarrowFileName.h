#pragma once

#include <QByteArray>
#include <QString>

namespace yorsabat::xlsx {

// The name of an existing file as a C library that opens files by narrow
// names (libxlsxwriter) needs it. On Windows such names are in the ANSI code
// page, which may lack letters of the path (Turkish letters under a Western
// code page): the file's short 8.3 name is given then, which Windows keeps in
// ASCII. Elsewhere the file system's own encoding.
QByteArray narrowFileName(const QString &path);

} // namespace yorsabat::xlsx

#pragma once

#include <QString>

namespace yorsabat {

// The process's working directory as an absolute path, asked for anew at each
// call. Files the tool writes there (workbooks, the settings file) must never
// fall back to a bare name or to the file system's root when the folder has
// been removed while the program runs: then this raises yorsabat::Error
// naming the missing folder where the system still knows its name.
QString workingDirectory();

// The message of that error: the folder is gone, by name where known.
QString missingWorkingDirectoryMessage();

} // namespace yorsabat

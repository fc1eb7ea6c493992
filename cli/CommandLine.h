#pragma once

#include "cli/ExitStatus.h"

#include <QStringList>

namespace yorsabat::cli {

// The whole program: arguments (without the program's name) in, exit status
// out; talks on standard output (the targets, the help) and standard error
// (questions, progress, errors).
int runCommandLine(const QStringList &arguments);

} // namespace yorsabat::cli

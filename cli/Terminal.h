#pragma once

#include <QString>

#include <atomic>
#include <cstdio>
#include <optional>

namespace yorsabat::cli {

bool isTerminal(std::FILE *stream);

// Writes the text as UTF-8 and flushes (a Windows console is switched to
// UTF-8 by prepareConsole()).
void writeText(std::FILE *stream, const QString &text);
void prepareConsole();

// Asks on standard error and reads a line of standard input; nullopt at
// its end. With hidden, what is typed is not echoed (and echo comes back
// also when Ctrl+C ends the program during the prompt).
std::optional<QString> askLine(const QString &prompt, bool hidden);

// Ctrl+C from now on: the first sets the flag (the run cancels, notes it on
// standard error), the second ends the program at once with status 130.
void installCancelHandler(std::atomic<bool> &cancelRequested);

} // namespace yorsabat::cli

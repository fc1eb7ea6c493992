#pragma once

#include "run/Engine.h"

namespace yorsabat::cli {

using namespace yorsabat::run; // the engine and its log, which this program drives

// The program's exit statuses.
enum ExitStatus : int {
    kAllDone = 0,        // every target completed
    kSomeFailed = 1,     // some did not (the run log says which), a file could not be written, rows left out
    kNothingStarted = 2, // bad arguments, a login refused, no database matches, no confirmation possible
    kCancelled = 130,    // Ctrl+C, or "h" to the question
};

// What a run's summary comes to. ledgerBroken: the ledger refused a line, so
// the run was stopped and a rerun would not be exact.
ExitStatus exitStatusFor(const RunSummary &summary, bool ledgerBroken);

} // namespace yorsabat::cli

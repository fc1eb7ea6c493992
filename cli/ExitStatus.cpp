/*
 * Turns a run's summary into the program's exit status by checking its cases in a fixed priority
 * order.
 */
#include "cli/ExitStatus.h"

#include <algorithm>

namespace yorsabat::cli {

// A broken ledger wins over cancellation, and cancellation wins over the outcomes. An empty
// outcome list counts as all completed. All NotStarted with no refused login gives kSomeFailed,
// not kNothingStarted.
ExitStatus exitStatusFor(const RunSummary &summary, bool ledgerBroken)
{
    if (ledgerBroken)
        return kSomeFailed;
    if (summary.cancelled)
        return kCancelled;
    const bool allCompleted = std::all_of(summary.outcomes.cbegin(), summary.outcomes.cend(),
                                          [](const TurnOutcome &o) { return o.completed(); });
    if (allCompleted)
        return kAllDone;
    const bool noneStarted = std::all_of(summary.outcomes.cbegin(), summary.outcomes.cend(),
                                         [](const TurnOutcome &o) { return o.kind == TurnOutcome::Kind::NotStarted; });
    return noneStarted && summary.loginsRefused > 0 ? kNothingStarted : kSomeFailed;
}

} // namespace yorsabat::cli

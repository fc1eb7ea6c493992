#pragma once

#include <QString>

namespace yorsabat::run {

// The time a batch still needs, estimated from the databases done so far:
// their mean time for each database left. Empty until one is done.
QString remainingTimeText(qint64 elapsedMs, int done, int total);

// "12 sn", "3 dk 05 sn", "1 sa 02 dk".
QString durationText(qint64 ms);

} // namespace yorsabat::run

/*
 * Turns milliseconds into a short Turkish duration text and extrapolates a batch's remaining time
 * from its mean time per database.
 */
#include "run/BatchEstimate.h"

namespace yorsabat::run {

QString durationText(qint64 ms)
{
    // Rounds to the nearest second and treats negatives as zero: 1499 ms gives 1 second and 1500
    // ms gives 2.
    const qint64 seconds = (std::max<qint64>(ms, 0) + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 sn").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 dk %2 sn").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 sa %2 dk").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

QString remainingTimeText(qint64 elapsedMs, int done, int total)
{
    if (done <= 0 || total <= done)
        return {};
    // For example, 30000 ms for 3 of 5 databases gives 20000 ms, shown as "20 sn".
    const qint64 left = elapsedMs * (total - done) / done;
    return QStringLiteral("Kalan süre: yaklaşık %1").arg(durationText(left));
}

} // namespace yorsabat::run

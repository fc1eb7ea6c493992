#pragma once

#include "run/Engine.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace yorsabat::cli {

using namespace yorsabat::run; // the engine and its log, which this program drives

// "VEZ_001_2024: tamam", "VEZ_001_2024: hata: <message>", "...: iptal",
// "...: başlamadı": the line a finished target leaves.
QString outcomeLine(const QString &target, const TurnOutcome &outcome);

// The bar of a terminal: "[####......] 12/300 VEZ_012_2024  Kalan süre: yaklaşık 3 dk 05 sn"
// (the remaining time as BatchEstimate words it),
// at most `width` characters (the target's name is cut first).
QString barLine(int finished, int total, const QString &current, const QString &remaining, int width);

// The run's progress on standard error: on a terminal one bar redrawn in
// place (failures still get a line of their own); otherwise one line per
// finished target, for a log file.
class ProgressReport
{
public:
    ProgressReport(std::FILE *out, bool terminal, int total);

    void starting(const QString &target);
    void finished(const QString &target, const TurnOutcome &outcome);
    // Leaves the bar's line, so that what follows starts on a line of its own.
    void end();
    // A message between progress lines (the cancel notice).
    void note(const QString &text);

private:
    void drawBar();
    void clearBar();
    void write(const QString &text);

    std::FILE *m_out;
    bool m_terminal;
    int m_total;
    int m_finished = 0;
    QString m_current;
    qsizetype m_barLength = 0;
    QElapsedTimer m_clock;
};

} // namespace yorsabat::cli

/*
 * Reports a run's progress on one output stream. outcomeLine words a finished target, and barLine
 * lays out the terminal bar. ProgressReport either redraws that bar in place with carriage returns
 * or writes one line per finished target. It remembers the current target, the finished count and
 * the last bar's length, so a shorter bar or a message can blank what the previous bar left.
 */
#include "cli/Progress.h"

#include "run/BatchEstimate.h"
#include "cli/Terminal.h"

namespace yorsabat::cli {

using namespace yorsabat::run; // the engine and its log, which this program drives

namespace {
constexpr int kBarCells = 20;
constexpr int kTerminalWidth = 79; // leaves the last column, so no terminal wraps the bar
} // namespace

QString outcomeLine(const QString &target, const TurnOutcome &outcome)
{
    // Done and EndedByScript both read as success. NotStarted falls through to the line after the
    // switch.
    switch (outcome.kind) {
    case TurnOutcome::Kind::Done:
    case TurnOutcome::Kind::EndedByScript:
        return target + QStringLiteral(": tamam");
    case TurnOutcome::Kind::Failed:
        // Line breaks in the error become spaces, so each outcome stays on one line.
        return target + QStringLiteral(": hata: ")
               + QString(outcome.error).replace(QLatin1Char('\n'), QLatin1Char(' '));
    case TurnOutcome::Kind::Cancelled:
        return target + QStringLiteral(": iptal");
    case TurnOutcome::Kind::NotStarted:
        break;
    }
    return target + QStringLiteral(": başlamadı");
}

QString barLine(int finished, int total, const QString &current, const QString &remaining, int width)
{
    // Scales finished onto 20 cells, rounded down, multiplying in 64 bits so the product cannot
    // overflow int. For example, 12 of 300 gives 0 cells and 150 of 300 gives 10. A zero total
    // draws an empty bar.
    const int filled = total > 0 ? int(qint64(finished) * kBarCells / total) : 0;
    const QString head = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
                         + QString(kBarCells - filled, QLatin1Char('.'))
                         + QStringLiteral("] %1/%2 ").arg(finished).arg(total);
    const QString tail = remaining.isEmpty() ? QString() : QStringLiteral("  ") + remaining;
    // The name gets whatever room head and tail leave. A name that is too long is cut to room-1
    // characters plus an ellipsis, and with no room it is dropped. left(width) trims the line when
    // head and tail alone are too wide.
    const qsizetype room = width - head.size() - tail.size();
    QString name = current;
    if (room <= 0)
        name.clear();
    else if (name.size() > room)
        name = name.left(room - 1) + QChar(0x2026);
    return (head + name + tail).left(width);
}

ProgressReport::ProgressReport(std::FILE *out, bool terminal, int total)
    : m_out(out), m_terminal(terminal), m_total(total)
{
    m_clock.start();
}

void ProgressReport::starting(const QString &target)
{
    m_current = target;
    if (m_terminal)
        drawBar();
}

void ProgressReport::finished(const QString &target, const TurnOutcome &outcome)
{
    // NotStarted turns are neither counted as finished nor printed.
    if (outcome.kind != TurnOutcome::Kind::NotStarted)
        ++m_finished;
    if (!m_terminal) {
        if (outcome.kind != TurnOutcome::Kind::NotStarted)
            write(outcomeLine(target, outcome) + QLatin1Char('\n'));
        return;
    }
    // On a terminal, only failed or cancelled turns get a line of their own. The bar is blanked
    // first so the text does not mix with it, then redrawn below.
    if (!outcome.completed() && outcome.kind != TurnOutcome::Kind::NotStarted) {
        clearBar();
        write(outcomeLine(target, outcome) + QLatin1Char('\n'));
    }
    drawBar();
}

void ProgressReport::end()
{
    // Writes a newline only when a bar is showing, so nothing extra is written off a terminal.
    if (m_terminal && m_barLength > 0) {
        write(QStringLiteral("\n"));
        m_barLength = 0;
    }
}

void ProgressReport::note(const QString &text)
{
    // clearBar does nothing off a terminal, so there a note is just a line.
    clearBar();
    write(text + QLatin1Char('\n'));
    if (m_terminal)
        drawBar();
}

void ProgressReport::drawBar()
{
    const QString bar = barLine(m_finished, m_total, m_current,
                                remainingTimeText(m_clock.elapsed(), m_finished, m_total), kTerminalWidth);
    // Spaces over what a longer bar left, no terminal control sequences.
    const qsizetype padding = qMax<qsizetype>(0, m_barLength - bar.size());
    write(QLatin1Char('\r') + bar + QString(padding, QLatin1Char(' ')));
    m_barLength = bar.size();
}

void ProgressReport::clearBar()
{
    if (m_terminal && m_barLength > 0) {
        // Overwrites the bar with spaces and returns to the first column, so the next write starts
        // on a clean line.
        write(QLatin1Char('\r') + QString(m_barLength, QLatin1Char(' ')) + QLatin1Char('\r'));
        m_barLength = 0;
    }
}

void ProgressReport::write(const QString &text) { writeText(m_out, text); }

} // namespace yorsabat::cli

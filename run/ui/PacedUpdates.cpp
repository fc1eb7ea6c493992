/*
 * Holds window changes while a run is under way and plays them back together, in the order they
 * came, when the 40 ms single-shot timer fires, when a caller polls showIfDue, or when the last
 * hold is released; without a hold each change runs at once. Waiting changes are keyed by an owner
 * pointer, so a newer state can take the place of an older one and an owner that goes can drop its
 * own. The check list, status line and progress wrappers send their updates through one shared
 * pacer and forget their keys in their destructors, so no waiting closure outlives what it
 * captures.
 */
#include "run/ui/PacedUpdates.h"

#include <algorithm>

namespace yorsabat::run {

PacedUpdates::PacedUpdates(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &PacedUpdates::showNow);
}

PacedUpdates::~PacedUpdates() = default;

void PacedUpdates::hold()
{
    // Only the first of nested holds starts the frame clock, so the first frame is counted from
    // when pacing began.
    if (m_holds++ == 0)
        m_lastFrame.start();
}

void PacedUpdates::release()
{
    // A release without a hold does nothing, so the count never goes below zero; only the last
    // release shows what waits.
    if (m_holds > 0 && --m_holds == 0)
        showNow();
}

void PacedUpdates::show(const void *owner, std::function<void()> change, bool replaces)
{
    if (!holding()) {
        change();
        return;
    }
    // For example, waiting [A1, B1] followed by show(A, A2) gives [B1, A2].
    if (replaces)
        forget(owner);
    m_waiting.emplace_back(owner, std::move(change));
    // The timer starts once per frame; later changes join it rather than push it back.
    if (!m_timer.isActive())
        m_timer.start();
}

void PacedUpdates::forget(const void *owner)
{
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [owner](const auto &waiting) { return waiting.first == owner; }),
                    m_waiting.end());
}

void PacedUpdates::showIfDue()
{
    // An invalid clock, with no frame shown yet, counts as due.
    if (!m_waiting.empty() && (!m_lastFrame.isValid() || m_lastFrame.elapsed() >= kFrameMs))
        showNow();
}

void PacedUpdates::showNow()
{
    m_timer.stop();
    m_lastFrame.start();
    // A change may bring another (a view answering a signal): that one waits.
    auto waiting = std::exchange(m_waiting, {});
    // The loop runs over the list taken out, so a change that calls show() appends to a fresh
    // m_waiting and cannot disturb this iteration.
    for (auto &[key, change] : waiting)
        change();
}

PacedCheckList::~PacedCheckList() { m_pacer.forget(this); }

bool PacedCheckList::isChecked(int index) const
{
    const auto mark = m_marks.find(index);
    // A mark not yet shown wins over the shown list, so the run reads back what it set.
    return mark != m_marks.end() ? mark->second : m_shown.isChecked(index);
}

void PacedCheckList::setChecked(int index, bool checked)
{
    // Only the latest value per index is kept; with replaces off each call queues a showMark, and
    // the first to run erases the entry so the rest return early.
    m_marks[index] = checked;
    // Each mark in its place among the other changes: the mark of a finished
    // database goes before the next database's turn.
    m_pacer.show(
        this, [this, index] { showMark(index); }, false);
}

void PacedCheckList::showMark(int index)
{
    const auto mark = m_marks.find(index);
    if (mark == m_marks.end())
        return;
    const bool checked = mark->second;
    m_marks.erase(mark);
    // Marks for indexes the shown list no longer has are dropped.
    if (index < m_shown.count())
        m_shown.setChecked(index, checked);
}

void PacedCheckList::clear()
{
    // Waiting marks are dropped first, so none lands on the refilled list.
    m_pacer.forget(this);
    m_marks.clear();
    m_shown.clear();
}

void PacedCheckList::addChecked(const QString &text) { m_shown.addChecked(text); }

PacedStatusLine::~PacedStatusLine() { m_pacer.forget(this); }

void PacedStatusLine::setText(const QString &text)
{
    m_text = text;
    // Each call replaces the waiting one, so only the newest text reaches the line in a frame.
    m_pacer.show(this, [this] {
        if (m_text)
            m_shown.setText(*std::exchange(m_text, std::nullopt));
    });
}

QString PacedStatusLine::text() const { return m_text ? *m_text : m_shown.text(); }

PacedBatchProgress::~PacedBatchProgress()
{
    m_pacer.forget(this);
    // Gives back a hold taken by begin when end never ran, for example when the run threw, so the
    // pacer is not left holding.
    if (m_held)
        m_pacer.release();
}

void PacedBatchProgress::begin(int total)
{
    // A second begin takes no second hold, and end gives back at most one.
    if (!m_held) {
        m_pacer.hold();
        m_held = true;
    }
    m_shown.begin(total);
}

bool PacedBatchProgress::cancelRequested()
{
    // The window lets the event loop paint now and then: what waits goes
    // with that frame.
    m_pacer.showIfDue();
    return m_shown.cancelRequested();
}

void PacedBatchProgress::databaseStarting(int number, int total, const QString &name)
{
    // Replacing keeps only the newest database starting per frame.
    m_pacer.show(this, [this, number, total, name] { m_shown.databaseStarting(number, total, name); });
}

void PacedBatchProgress::end()
{
    if (m_held) {
        m_held = false;
        // Releasing shows what waits, including the last database starting, before the shown
        // window's end.
        m_pacer.release();
    }
    m_shown.end();
}

} // namespace yorsabat::run

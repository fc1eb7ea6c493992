#pragma once

#include "run/BatchProgress.h"
#include "core/Ports.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace yorsabat::run {

// Lets the windows keep pace with a long run instead of the run waiting for
// the windows: while a run goes on, each change to the windows (a check mark,
// the status line, the progress window, new run log rows) waits and the
// waiting ones are shown together, in the order they came, at most about 25
// times a second, so a frame never shows a later change without an earlier
// one. Outside a run every change is shown at once.
class PacedUpdates : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrameMs = 40;

    explicit PacedUpdates(QObject *parent = nullptr);
    ~PacedUpdates() override;

    // A run starts: changes wait from now on. Runs may nest.
    void hold();
    // The run has ended: everything waiting is shown now.
    void release();
    bool holding() const { return m_holds > 0; }

    // Shows `change` now, or with the next frame while a run holds the
    // changes. With `replaces`, it takes the place of the owner's waiting
    // changes (a newer state of the same thing) and goes to the end.
    void show(const void *owner, std::function<void()> change, bool replaces = true);
    // The owner's waiting changes are dropped (the owner is going).
    void forget(const void *owner);

    // Shows what waits when a frame's time has passed since the last one.
    void showIfDue();
    // Shows everything waiting now.
    void showNow();

private:
    int m_holds = 0;
    std::vector<std::pair<const void *, std::function<void()>>> m_waiting;
    QTimer m_timer; // a long statement waits with the event loop running
    QElapsedTimer m_lastFrame;
};

// The check list as the run clears its marks: a mark cleared waits for the
// next frame, while the run reads back what it set.
class PacedCheckList : public CheckList
{
public:
    PacedCheckList(CheckList &shown, PacedUpdates &pacer) : m_shown(shown), m_pacer(pacer) {}
    ~PacedCheckList() override;

    int count() const override { return m_shown.count(); }
    QString itemText(int index) const override { return m_shown.itemText(index); }
    bool isChecked(int index) const override;
    void setChecked(int index, bool checked) override;
    void clear() override;
    void addChecked(const QString &text) override;

private:
    void showMark(int index);

    CheckList &m_shown;
    PacedUpdates &m_pacer;
    std::map<int, bool> m_marks; // set but not shown yet
};

class PacedStatusLine : public StatusLine
{
public:
    PacedStatusLine(StatusLine &shown, PacedUpdates &pacer) : m_shown(shown), m_pacer(pacer) {}
    ~PacedStatusLine() override;

    void setText(const QString &text) override;
    QString text() const override;

private:
    StatusLine &m_shown;
    PacedUpdates &m_pacer;
    std::optional<QString> m_text; // set but not shown yet
};

// The progress window as the run reports to it: begin and end hold and
// release the changes; the database starting waits for the next frame.
class PacedBatchProgress : public BatchProgress
{
public:
    PacedBatchProgress(BatchProgress &shown, PacedUpdates &pacer) : m_shown(shown), m_pacer(pacer) {}
    ~PacedBatchProgress() override;

    void begin(int total) override;
    bool cancelRequested() override;
    void databaseStarting(int number, int total, const QString &name) override;
    void end() override;

private:
    BatchProgress &m_shown;
    PacedUpdates &m_pacer;
    bool m_held = false;
};

} // namespace yorsabat::run

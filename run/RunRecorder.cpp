/*
 * Converts each batch record a connection reports into run log rows, or into nothing, according to
 * the innermost Scope on a stack of frames. ScriptPlace separately holds which script and starting
 * line the current batches belong to, so a failure row can point into the editor. Both are RAII
 * guards that restore the previous state when destroyed, so they must nest. Rows go to a sink:
 * either a RunLog directly or a collector for another thread. Failure rows are counted as they are
 * made.
 */
#include "run/RunRecorder.h"

#include "data/BatchRecord.h"
#include "run/RunLog.h"

#include <QHash>
#include <QStringList>

namespace yorsabat::run {

// The lambda holds a reference to the log, so the log must outlive the recorder.
RunRecorder::RunRecorder(RunLog &log) : m_sink([&log](RunLogEntry &&entry) { log.append(std::move(entry)); }) {}

RunRecorder::RunRecorder(std::function<void(RunLogEntry &&)> sink) : m_sink(std::move(sink)) {}

void RunRecorder::append(RunLogEntry entry) { m_sink(std::move(entry)); }

void RunRecorder::record(const data::BatchRecord &record)
{
    if (m_frames.empty())
        return;
    const Frame &frame = m_frames.back();
    using Outcome = data::BatchRecord::Outcome;
    // A record with no scope open, a succeeded Own statement, and every Ahead statement give no
    // row.
    if ((frame.kind == Kind::Own && record.outcome == Outcome::Succeeded) || frame.kind == Kind::Ahead)
        return;

    RunLogEntry entry;
    entry.started = record.started;
    // A frame's own database wins. A failed USE is thus logged against the database it was meant
    // to enter.
    entry.database = frame.database.isEmpty() ? record.database : frame.database;
    entry.what = frame.kind == Kind::Labelled ? frame.what : RunLog::firstLine(record.sql);
    entry.durationMs = record.milliseconds;
    entry.rowsAffected = record.rowsAffected();
    // What the server said along the way; its error goes to the result.
    QStringList messages;
    // Only informational messages are kept, because the error text goes into the row's error
    // field.
    for (const data::ServerMessage &m : record.messages)
        if (m.kind == data::ServerMessage::Kind::Info && !m.text.isEmpty())
            messages << m.text;
    entry.messages = messages.join(u'\n');
    switch (record.outcome) {
    case Outcome::Succeeded:
        entry.outcome = RunLogEntry::Outcome::Done;
        break;
    case Outcome::Failed:
        entry.outcome = RunLogEntry::Outcome::Failed;
        entry.error = record.error;
        if (record.errorLine > 0 && m_place.first != 0) {
            entry.scriptKey = m_place.first;
            entry.scriptLine = m_place.second + record.errorLine - 1;
        }
        ++m_failures;
        break;
    case Outcome::Cancelled:
        entry.outcome = RunLogEntry::Outcome::Cancelled;
        entry.error = record.error;
        break;
    }
    m_sink(std::move(entry));
}

void RunRecorder::noteFailure(const QString &database, const QString &message)
{
    RunLogEntry entry;
    entry.started = QDateTime::currentDateTime();
    entry.database = database;
    entry.what = m_lastWhat;
    entry.outcome = RunLogEntry::Outcome::Failed;
    entry.error = message;
    ++m_failures;
    m_sink(std::move(entry));
}

void RunRecorder::noteDone(const QString &database, const QString &what)
{
    RunLogEntry entry;
    entry.started = QDateTime::currentDateTime();
    entry.database = database;
    entry.what = what;
    m_sink(std::move(entry));
}

// Setting the lowest bit keeps the key non-zero. As a result, two hashes that differ only in that
// bit share a key.
std::size_t RunRecorder::scriptKey(const QString &script)
{
    // Never 0, which stands for "no script".
    return qHash(script, 0x5eed) | 1u;
}

RunRecorder::ScriptPlace::ScriptPlace(RunRecorder *recorder, std::size_t scriptKey, int batchFirstLine)
    : m_recorder(recorder)
{
    if (!m_recorder)
        return;
    // The previous place is saved and put back by the destructor, so nested places restore the
    // outer one.
    m_outer = std::exchange(m_recorder->m_place, {scriptKey, batchFirstLine});
}

RunRecorder::ScriptPlace::~ScriptPlace()
{
    if (m_recorder)
        m_recorder->m_place = m_outer;
}

RunRecorder::Scope::Scope(RunRecorder *recorder, Kind kind, const QString &what, const QString &database)
    : m_recorder(recorder)
{
    if (!m_recorder)
        return;
    // Frames are popped in reverse order by the destructors, so the innermost scope is always
    // back(). Own and Ahead scopes leave m_lastWhat alone, so noteFailure still names the user's
    // text.
    m_recorder->m_frames.push_back({kind, what, database});
    // The tool's own bookkeeping (the transaction count read after a failure)
    // does not replace what the user's turn was running.
    if (kind != Kind::Own && kind != Kind::Ahead)
        m_recorder->m_lastWhat = kind == Kind::UserSql ? RunLog::firstLine(what) : what;
}

RunRecorder::Scope::~Scope()
{
    if (m_recorder)
        m_recorder->m_frames.pop_back();
}

} // namespace yorsabat::run

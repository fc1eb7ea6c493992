#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace yorsabat::data {
struct BatchRecord;
}

namespace yorsabat::run {

class RunLog;
struct RunLogEntry;

// Turns what the connection reports after every batch into run log rows.
// Only SQL sent for the user gets a row: the commands open a scope around
// what they send, and a batch outside every scope (the database list, the
// table browser) is not logged. The tool's own statements of a batch run
// (USE, the transaction's begin and commit, @@TRANCOUNT) get a row only when
// they fail, so every failing database has a row that says why.
class RunRecorder
{
public:
    enum class Kind {
        UserSql,  // the user's text: "what ran" is its first line
        Labelled, // a report's query, a rollback: "what ran" is the label
        Own,      // the tool's own statement: a row only when it fails
        Ahead,    // sent ahead for the next turn (its USE): never a row, that turn says what failed
    };

    explicit RunRecorder(RunLog &log);
    // Rows handed to `sink` instead of a log: a connection working on a
    // thread of its own collects them there for the log's thread.
    explicit RunRecorder(std::function<void(RunLogEntry &&)> sink);

    // A row made elsewhere (by such a collecting recorder), passed on as it
    // is: another connection's failures are not counted here.
    void append(RunLogEntry entry);

    // The connection's batch observer.
    void record(const data::BatchRecord &record);

    // A failure that reached no batch's record (an empty text refused before
    // sending, a workbook that could not be written), logged against the
    // database with what the last scope was running.
    void noteFailure(const QString &database, const QString &message);
    // A done row of the tool's own saying `what` ("İşlemi betik bitirdi").
    void noteDone(const QString &database, const QString &what);
    // Failure rows logged so far.
    qsizetype failures() const { return m_failures; }

    // The key a script's rows are told by: the editor still holds the
    // script a row came from when its text has the same key.
    static std::size_t scriptKey(const QString &script);

    // While it lives, batches sent are a batch of the script with that key
    // which begins on `batchFirstLine` (1-based): a failure's row names its
    // line in the script. A null recorder makes it do nothing.
    class ScriptPlace
    {
    public:
        ScriptPlace(RunRecorder *recorder, std::size_t scriptKey, int batchFirstLine);
        ~ScriptPlace();
        ScriptPlace(const ScriptPlace &) = delete;
        ScriptPlace &operator=(const ScriptPlace &) = delete;

    private:
        RunRecorder *m_recorder;
        std::pair<std::size_t, int> m_outer;
    };

    // While it lives, batches are logged as `kind` says; the innermost scope
    // counts. A null recorder makes it do nothing.
    class Scope
    {
    public:
        Scope(RunRecorder *recorder, Kind kind, const QString &what = {}, const QString &database = {});
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        RunRecorder *m_recorder;
    };

private:
    struct Frame
    {
        Kind kind;
        QString what;
        QString database; // overrides the record's (a USE that failed names its target)
    };

    std::function<void(RunLogEntry &&)> m_sink;
    std::vector<Frame> m_frames;
    QString m_lastWhat;
    std::pair<std::size_t, int> m_place{0, 0}; // the script's key, the batch's first line
    qsizetype m_failures = 0;
};

} // namespace yorsabat::run

#pragma once

#include "run/RunLog.h"
#include "run/RunOptions.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace yorsabat::data {
class ResultSet;
}

namespace yorsabat::run {

class RunRecorder;
class SharedQuery;

// One instance a run reaches: how to log in to it, and the name the user
// gave it (for messages, the log and the ledger).
struct ServerLogin
{
    QString name;
    QString connectionString; // as data::Connection takes it
};

// One database of one instance.
struct Target
{
    int server = 0; // into Plan::servers
    QString database;
};

// How one target's turn ended, as the server completed it.
struct TurnOutcome
{
    enum class Kind {
        Done,          // every statement ran; the turn's transaction, if any, was committed
        EndedByScript, // done, the script's own COMMIT or ROLLBACK ended the transaction
        Failed,        // the server's error (or ours) ended it; nothing of it kept in a transaction
        Cancelled,     // Cancel ended it while it ran
        NotStarted,    // the run ended before its turn: Cancel, a failure, no login
    };
    Kind kind = Kind::NotStarted;
    QString error;             // the message of a failure or a cancel
    QString endedIn;           // where the connection was when the turn's statements ended
    std::exception_ptr thrown; // the yorsabat::Error behind it, when there is one

    bool completed() const { return kind == Kind::Done || kind == Kind::EndedByScript; }
};

// What a turn does in its database, after the engine's USE and inside its
// transaction when the options ask for one. The default runs the plan's text.
class Turn
{
public:
    virtual ~Turn() = default;
    // The editor's text (or whatever text): split at GO lines when the
    // options say, each batch placed in the script for its failing line.
    // reportTurn: an empty text is skipped rather than refused.
    virtual void runScript(const QString &text, bool reportTurn) = 0;
    // The text opened as a query; its rows are handed to the observer.
    virtual void openRows(const QString &text) = 0;
    virtual const Target &target() const = 0;
};

// What a run tells as it goes. Every call comes on the thread that called
// Engine::run(), never on a connection's own thread.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // Asked often (before every statement of the calling thread's
    // connection, and while waiting for the others); true stops the run:
    // statements running are cancelled at the server, no target starts.
    // A window lets its events through here.
    virtual bool cancelRequested() { return false; }
    // Target `index` (into Plan::targets) starts, the `number`th of `total`.
    virtual void turnStarting(int index, int number, int total) { (void)index, (void)number, (void)total; }
    // Its turn has ended (or, for NotStarted, the run ended without it).
    virtual void turnEnded(int index, const TurnOutcome &outcome) { (void)index, (void)outcome; }
    // A run log row: every batch of the user's text, the tool's own
    // statements when they fail. Rows of a target come before its turnEnded.
    virtual void batchRecorded(const RunLogEntry &row) { (void)row; }
    // Rows a turn's openRows() read, handed to the observer. On the calling
    // thread's own connection (the window's) an Error raised here fails the
    // turn; rows of the engine's own connections come after the fact.
    virtual void rowsRead(int index, std::unique_ptr<data::ResultSet> rows) { (void)index, (void)rows; }
};

// A script over many databases.
struct Plan
{
    QList<ServerLogin> servers;
    QList<Target> targets; // in the order they are taken
    RunOptions options;    // parallelConnections is per instance
    QString text;          // the script, read once
    // Steps of each turn; empty: turn.runScript(text, false). Asked on the
    // thread of the turn's connection (the window's steps read the editor
    // afresh for every database).
    std::function<void(Turn &turn)> steps;
};

// What a run came to, the outcomes one per target in Plan::targets' order.
struct RunSummary
{
    QList<TurnOutcome> outcomes;
    int done = 0;
    int failed = 0;
    bool cancelled = false;
    QString firstError;              // what stopped the run, or the first failure
    std::exception_ptr cancelError;  // the first turn a Cancel ended
    std::exception_ptr failureError; // the first failed turn's (or the run's last USE's)
    int loginsRefused = 0;           // connections that could not log in
};

// Runs a plan. Connections: with `shared`, server 0's first connection is
// that query (the window's ADOQuery1, already logged in) and works on the
// calling thread; every other connection is the engine's own, logged in
// from its ServerLogin, on a thread of its own. Without it, every
// connection is the engine's and the calling thread only gathers reports.
class Engine
{
public:
    explicit Engine(Plan plan);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void setSharedQuery(SharedQuery *query, RunRecorder *recorder);

    RunSummary run(RunObserver &observer);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace yorsabat::run

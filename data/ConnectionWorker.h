#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace yorsabat::data {

// The thread that owns a connection's ODBC handles: every call into the driver
// for that connection is made here, one job at a time, in the order posted.
//
// The caller posts a job and waits for it. On the thread of the application's
// event loop the wait runs a local event loop (after a short quiet wait, so
// fast statements cost no more than a thread switch): the windows repaint and
// timers fire, and the caller's code stays sequential (call, wait, go on).
// On any other thread the wait simply blocks.
class ConnectionWorker
{
public:
    ConnectionWorker();
    // Waits for the jobs already posted (an abandoned login, say), then ends the thread.
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker &) = delete;
    ConnectionWorker &operator=(const ConnectionWorker &) = delete;

    // One posted job as the waiting side sees it.
    class Ticket;

    // Runs job on the worker and waits for its end; an exception it throws is
    // raised here. With `abandonable`, abandon() ends the wait early: the job
    // goes on on the worker, and `cleanup` runs there after it (instead of
    // the caller seeing its outcome).
    void run(std::function<void()> job);
    // Returns false when the wait was abandoned.
    bool runAbandonable(std::function<void()> job, std::function<void()> cleanup);

    // Any thread (a Cancel click handled by the local event loop, say):
    // stops waiting for the current abandonable job. No effect otherwise.
    void abandon();

    // Whether the calling thread is the worker (for assertions and tests).
    bool onWorkerThread() const;
    // Jobs run on the thread that posts them, which must then be the only one
    // to post: for a connection that a thread of its own uses alone, where the
    // switch to the worker and back would cost more than a short statement.
    // An abandonable job then runs to its end (a login, to its time limit).
    void runInPlace(bool inPlace) { m_inPlace = inPlace; }

private:
    bool post(std::function<void()> job, std::function<void()> cleanup, bool abandonable);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Ticket>> m_queue;
    std::shared_ptr<Ticket> m_waiting; // the job the caller waits for
    bool m_stopping = false;
    bool m_inPlace = false;
    // A thread Qt made: Qt on Windows keeps watch over the threads it did
    // not make, and that watch crashed as they ended.
    std::unique_ptr<QThread> m_thread;
};

} // namespace yorsabat::data

#include "data/ConnectionWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <chrono>

namespace yorsabat::data {

namespace {
// Statements that answer within this time never start a local event loop.
constexpr std::chrono::milliseconds kQuietWait{8};
} // namespace

class ConnectionWorker::Ticket
{
public:
    std::function<void()> job;
    std::function<void()> cleanup;
    bool abandonable = false;

    std::mutex mutex;
    std::condition_variable finishedSignal;
    bool finished = false;
    bool abandoned = false;
    std::exception_ptr error;
    QEventLoop *loop = nullptr; // the waiting side's local loop, while it runs

    // Worker side: the job has ended. False when the wait was abandoned.
    bool finishUnlessAbandoned(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (abandoned)
            return false;
        finished = true;
        error = std::move(failure);
        finishedSignal.notify_all();
        if (loop)
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
        return true;
    }

    // Waiting side: whether the wait is over.
    bool over() const { return finished || abandoned; }
};

ConnectionWorker::ConnectionWorker() : m_thread(QThread::create([this] { loop(); })) { m_thread->start(); }

ConnectionWorker::~ConnectionWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

bool ConnectionWorker::onWorkerThread() const { return QThread::currentThread() == m_thread.get(); }

void ConnectionWorker::loop()
{
    for (;;) {
        std::shared_ptr<Ticket> ticket;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and nothing left to do
            ticket = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::exception_ptr failure;
        try {
            ticket->job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Either the waiting side gets the outcome, or it has stopped waiting
        // and the job's work is undone here: decided under the ticket's lock.
        if (ticket->finishUnlessAbandoned(failure))
            continue;
        if (ticket->cleanup) {
            try {
                ticket->cleanup();
            } catch (...) {
            }
        }
        std::lock_guard<std::mutex> lock(ticket->mutex);
        ticket->finished = true;
    }
}

void ConnectionWorker::run(std::function<void()> job) { post(std::move(job), {}, false); }

bool ConnectionWorker::runAbandonable(std::function<void()> job, std::function<void()> cleanup)
{
    return post(std::move(job), std::move(cleanup), true);
}

bool ConnectionWorker::post(std::function<void()> job, std::function<void()> cleanup, bool abandonable)
{
    // A job that needs another one, or a connection kept to one thread of
    // its own: run it in place.
    if (m_inPlace || onWorkerThread()) {
        job();
        return true;
    }
    auto ticket = std::make_shared<Ticket>();
    ticket->job = std::move(job);
    ticket->cleanup = std::move(cleanup);
    ticket->abandonable = abandonable;
    std::shared_ptr<Ticket> outer; // a wait this one is nested in (a timer's statement, say)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(ticket);
        outer = std::exchange(m_waiting, ticket);
    }
    m_wake.notify_all();

    const QCoreApplication *app = QCoreApplication::instance();
    const bool eventThread = app && QThread::currentThread() == app->thread();
    {
        std::unique_lock<std::mutex> lock(ticket->mutex);
        if (eventThread)
            ticket->finishedSignal.wait_for(lock, kQuietWait, [&] { return ticket->over(); });
        else
            ticket->finishedSignal.wait(lock, [&] { return ticket->over(); });
    }
    if (eventThread) {
        for (;;) {
            QEventLoop localLoop;
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                if (ticket->over())
                    break;
                ticket->loop = &localLoop;
            }
            // Quit by the job's end, by abandon(), or by the application quitting
            // (then the wait simply goes on in a new loop).
            localLoop.exec();
            std::lock_guard<std::mutex> lock(ticket->mutex);
            ticket->loop = nullptr;
            if (ticket->over())
                break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = outer;
    }
    std::lock_guard<std::mutex> lock(ticket->mutex);
    if (ticket->abandoned)
        return false; // the worker finishes it and cleans up
    if (ticket->error)
        std::rethrow_exception(ticket->error);
    return true;
}

void ConnectionWorker::abandon()
{
    std::shared_ptr<Ticket> ticket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ticket = m_waiting;
    }
    if (!ticket || !ticket->abandonable)
        return;
    std::lock_guard<std::mutex> lock(ticket->mutex);
    if (ticket->finished)
        return;
    ticket->abandoned = true;
    ticket->finishedSignal.notify_all();
    if (ticket->loop)
        QMetaObject::invokeMethod(ticket->loop, "quit", Qt::QueuedConnection);
}

} // namespace yorsabat::data

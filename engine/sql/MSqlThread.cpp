/*
 * Runs one SQL connection's work in a thread of its own: callers queue functions to a context
 * object living there and may wait on a future for the outcome. One mutex guards the accepting
 * flag and the worker list. Shutting down cancels the requests, closes the connection from inside
 * the thread, and only then ends the event loop.
 */
#include "MSqlThread_p.h"

#include "MSqlQueryWorker_p.h"

#include <QSqlDatabase>

#include <algorithm>
#include <future>

SafeThread::SafeThread(QObject *parent)
    : QThread(parent)
{
}

SafeThread::~SafeThread()
{
    quit();
    wait();
}

namespace {

thread_local MSqlThread *t_current = nullptr;

// Completes the waiter's promise when the work item is destroyed without
// having run (its event dropped because the thread ended), so a wait can
// never outlive the thread it waits for.
struct Completion
{
    std::promise<bool> promise;
    bool done = false;
    ~Completion()
    {
        if (!done)
            promise.set_value(false);
    }
    void finish()
    {
        done = true;
        promise.set_value(true);
    }
};

} // namespace

std::future<bool> msqlPostWithCompletion(QObject *target, const std::function<void()> &work)
{
    // Once this function returns, only the queued functor holds the completion, so dropping the
    // event destroys it and answers false.
    auto completion = std::make_shared<Completion>();
    std::future<bool> ran = completion->promise.get_future();
    QMetaObject::invokeMethod(
        target,
        [work, completion] {
            work();
            completion->finish();
        },
        Qt::QueuedConnection);
    return ran;
}

MSqlThread::MSqlThread(const QString &connectionName)
    : m_name(connectionName)
    , m_context(new QObject)
{
    setObjectName(QStringLiteral("MSqlThread ") + connectionName);
    m_context->moveToThread(this);
    // Deferred deletion still happens after the loop has stopped; deleting the context drops its
    // queued events, which releases their waiters with false.
    connect(this, &QThread::finished, m_context, &QObject::deleteLater);
    start();
}

MSqlThread::~MSqlThread() = default;

MSqlThread *MSqlThread::current()
{
    return t_current;
}

void MSqlThread::run()
{
    t_current = this;
    QThread::run();
    t_current = nullptr;
}

bool MSqlThread::postLocked(const std::function<void()> &work)
{
    if (!m_accepting)
        return false;
    QMetaObject::invokeMethod(m_context, work, Qt::QueuedConnection);
    return true;
}

void MSqlThread::post(const std::function<void()> &work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    postLocked(work);
}

bool MSqlThread::runWaiting(const std::function<void()> &work)
{
    // Queued from here, the work would wait behind the very call that waits for it.
    if (QThread::currentThread() == this) {
        work();
        return true;
    }
    std::future<bool> ran;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_accepting)
            return false;
        ran = msqlPostWithCompletion(m_context, work);
    }
    // Waits with the mutex released, since the work may take it, as shutDown's does.
    return ran.get();
}

void MSqlThread::addWorker(MSqlQueryWorker *worker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.push_back(worker);
}

void MSqlThread::removeWorker(MSqlQueryWorker *worker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.erase(std::remove(m_workers.begin(), m_workers.end(), worker), m_workers.end());
}

void MSqlThread::cancelAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (MSqlQueryWorker *worker : m_workers) {
        MSqlQueryState &state = *worker->state();
        std::lock_guard<std::mutex> stateLock(state.mutex);
        if (state.pending)
            state.pending->cancelled = true;
        if (state.running)
            state.running->cancelled = true;
    }
}

void MSqlThread::shutDown()
{
    cancelAll();
    runWaiting([this] {
        {
            // releaseQuery runs under this non-recursive mutex, so it must not call removeWorker
            // or post.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (MSqlQueryWorker *worker : m_workers)
                worker->releaseQuery();
        }
        {
            // This handle must be gone before removeDatabase, which otherwise finds the connection
            // still in use; false keeps the lookup from opening it.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared only now, because runWaiting above would otherwise refuse its work.
        m_accepting = false;
    }
    quit();
    wait();
}

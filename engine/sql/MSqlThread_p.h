#pragma once

#include <QString>
#include <QThread>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

class MSqlQueryWorker;

// Queues the work to the target's thread. The future tells whether it ran:
// false when its event was dropped because the target or its thread ended
// first, so a waiter never outlives what it waits for.
std::future<bool> msqlPostWithCompletion(QObject *target, const std::function<void()> &work);

// A thread that is never destroyed while it runs: its destructor asks it to
// quit and waits for it.
class SafeThread : public QThread
{
    Q_OBJECT
public:
    explicit SafeThread(QObject *parent = nullptr);
    ~SafeThread() override;
};

// The thread of one named SQL connection. Qt lets a connection be used only
// in the thread that added it, so everything done with the connection (add,
// open, close, prepare, execute, fetch) runs here: connection operations as
// work items delivered to the context object, query work in the queries'
// workers, which live here too.
//
// Created, shut down and deleted by the connection registry in the thread
// that adds connections (the GUI thread). Code running in this thread never
// takes the registry's lock: the registry holds it while it waits for this
// thread. Lock order: the worker list's mutex, then a query state's mutex.
class MSqlThread : public SafeThread
{
    Q_OBJECT
public:
    explicit MSqlThread(const QString &connectionName);
    ~MSqlThread() override;

    QString connectionName() const { return m_name; }

    // The connection thread the caller runs in, if any.
    static MSqlThread *current();

    // Runs the work in this thread and waits for it: directly when called
    // from this thread, else queued behind what is already waiting here.
    // False when the work could not run (the thread is ending).
    bool runWaiting(const std::function<void()> &work);
    // Queues the work without waiting.
    void post(const std::function<void()> &work);

    // Worker bookkeeping, so the exit can reach every request and statement.
    void addWorker(MSqlQueryWorker *worker);
    void removeWorker(MSqlQueryWorker *worker);
    // Sets the cancel flag of every queued or running request (any thread).
    void cancelAll();

    // Ends the connection for good: cancels every request, then in this
    // thread releases the workers' statements, closes the connection and
    // removes it from Qt, then quits and waits. Called by the registry.
    void shutDown();

protected:
    void run() override;

private:
    bool postLocked(const std::function<void()> &work);

    const QString m_name;
    QObject *m_context = nullptr;

    std::mutex m_mutex;
    bool m_accepting = true;                // guarded: false once shutDown has posted its last work
    std::vector<MSqlQueryWorker *> m_workers; // guarded
};

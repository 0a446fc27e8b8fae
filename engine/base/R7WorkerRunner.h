#pragma once

#include "r7kengine_export.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

// Runs the engine's background jobs: each worker gets a thread of its own that
// this runner owns. The worker (a QObject without parent) is moved to its
// thread before the thread starts, and its work starts by a queued call, so it
// runs there and nowhere else. The worker is deleted on its own thread once
// that thread ends, which its ready signal asks for.
//
// Closing the window or dialog that owns the runner while a job runs ends the
// job cleanly: the destructor asks every running worker to abort, quits its
// thread and waits for it, at most waitBound() (the bound is logged when hit,
// and that thread is then left to end on its own rather than be destroyed
// while it runs).
//
// GUI thread only (the thread the runner lives in).
class R7KENGINE_EXPORT R7WorkerRunner : public QObject
{
    Q_OBJECT
public:
    explicit R7WorkerRunner(QObject *parent = nullptr);
    ~R7WorkerRunner() override;
    R7WorkerRunner(const R7WorkerRunner &) = delete;
    R7WorkerRunner &operator=(const R7WorkerRunner &) = delete;

    // Starts `worker` on a new thread: each of the `ready` signals (the
    // worker's last ones) quits that thread; `entry` runs on it by a queued
    // call; `abort`, if given, is how the runner asks the worker to stop (it
    // must be safe from another thread, as setting an atomic flag is).
    // Connections from the worker to its caller are the caller's, made before
    // this call.
    template <typename Worker, typename... ReadySignals>
    void start(Worker *worker, std::function<void()> entry, std::function<void()> abort, ReadySignals... ready)
    {
        static_assert(sizeof...(ready) > 0, "a job needs the signal that ends it");
        QThread *thread = adopt(worker, std::move(abort));
        // QThread::quit is thread-safe: the thread ends as soon as the worker's
        // slot returns, whatever the GUI thread is doing then.
        (connect(worker, ready, thread, &QThread::quit, Qt::DirectConnection), ...);
        launch(thread, worker, std::move(entry));
    }

    // Jobs whose thread has not ended yet.
    int running() const;
    // Asks every running worker to stop; returns at once.
    void abortAll();
    // Quits and waits for every job's thread, at most the bound for each;
    // false when one did not end in time.
    bool waitAll();
    // abortAll, then waitAll: the destructor's work.
    bool stopAll();

    std::chrono::milliseconds waitBound() const;
    void setWaitBound(std::chrono::milliseconds bound);

signals:
    // Emitted directly (in the caller's thread) to every running worker's abort.
    void abortRequested();

private:
    QThread *adopt(QObject *worker, std::function<void()> abort);
    void launch(QThread *thread, QObject *worker, std::function<void()> entry);

    struct Private;
    std::unique_ptr<Private> d;
};

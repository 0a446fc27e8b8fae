#include "R7WorkerRunner.h"

#include "R7Log.h"

#include <QList>
#include <QPointer>

namespace {

// Long enough for any worker that checks its abort flag between steps; a
// bound that is hit means a worker that does not.
constexpr std::chrono::milliseconds kDefaultWaitBound{30000};

} // namespace

struct R7WorkerRunner::Private
{
    QList<QPointer<QThread>> threads;
    std::chrono::milliseconds bound = kDefaultWaitBound;
};

R7WorkerRunner::R7WorkerRunner(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

R7WorkerRunner::~R7WorkerRunner()
{
    stopAll();
}

QThread *R7WorkerRunner::adopt(QObject *worker, std::function<void()> abort)
{
    Q_ASSERT(worker && !worker->parent());
    auto *thread = new QThread(this);
    d->threads.removeAll(nullptr);
    d->threads.append(thread);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With the worker as context: the connection goes with the worker, so an
    // abort never reaches a worker that is gone.
    if (abort)
        connect(this, &R7WorkerRunner::abortRequested, worker, std::move(abort), Qt::DirectConnection);
    return thread;
}

void R7WorkerRunner::launch(QThread *thread, QObject *worker, std::function<void()> entry)
{
    thread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(worker, std::move(entry), Qt::QueuedConnection);
}

int R7WorkerRunner::running() const
{
    int count = 0;
    for (const QPointer<QThread> &thread : qAsConst(d->threads))
        if (thread && !thread->isFinished())
            ++count;
    return count;
}

void R7WorkerRunner::abortAll()
{
    emit abortRequested();
}

bool R7WorkerRunner::stopAll()
{
    abortAll();
    return waitAll();
}

bool R7WorkerRunner::waitAll()
{
    bool ended = true;
    const QList<QPointer<QThread>> threads = d->threads;
    d->threads.clear();
    for (const QPointer<QThread> &thread : threads) {
        if (!thread)
            continue;
        thread->quit();
        if (thread->wait(static_cast<unsigned long>(d->bound.count()))) {
            delete thread.data();
            continue;
        }
        // Destroying a running QThread ends the program: this one is left to
        // finish by itself, and deletes itself then.
        R7LOG(-10) << "A background job did not end within " << d->bound.count() << " ms";
        thread->setParent(nullptr);
        ended = false;
    }
    return ended;
}

std::chrono::milliseconds R7WorkerRunner::waitBound() const
{
    return d->bound;
}

void R7WorkerRunner::setWaitBound(std::chrono::milliseconds bound)
{
    d->bound = bound;
}

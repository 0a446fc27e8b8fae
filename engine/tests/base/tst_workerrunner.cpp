// The worker runner: the work runs on the runner's thread, started by a queued
// call; the ready signal ends the thread and the worker; the destructor aborts
// a running job and waits for it; a worker deaf to its abort is waited for
// only up to the bound, which is logged.
#include "R7WorkerRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVector>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// Runs until aborted (or for good when it is deaf to the abort, until
// `release` is set); counts its own deletion.
class Worker : public QObject
{
    Q_OBJECT
public:
    Worker(std::atomic<int> *deleted, bool deaf = false)
        : m_deleted(deleted)
        , m_deaf(deaf)
    {
    }
    ~Worker() override { m_deleted->fetch_add(1); }

    void abort() { m_abort.store(true); }

    std::atomic<bool> release{false};
    std::atomic<QThread *> ranOn{nullptr};

public slots:
    void quick()
    {
        ranOn.store(QThread::currentThread());
        emit ready(42);
    }

    void untilAborted()
    {
        ranOn.store(QThread::currentThread());
        while (!(m_deaf ? release.load() : m_abort.load()))
            QThread::msleep(2);
        emit ready(m_abort.load() ? -1 : 0);
    }

signals:
    void ready(int value);

private:
    std::atomic<int> *m_deleted;
    bool m_deaf;
    std::atomic<bool> m_abort{false};
};

} // namespace

class WorkerRunnerTest : public QObject
{
    Q_OBJECT
private slots:
    void readyEndsTheJob()
    {
        std::atomic<int> deleted{0};
        R7WorkerRunner runner;
        auto *worker = new Worker(&deleted);
        int value = 0;
        QThread *receivedOn = nullptr;
        connect(worker, &Worker::ready, this, [&](int v) {
            value = v;
            receivedOn = QThread::currentThread();
        });
        runner.start(
            worker, [worker] { worker->quick(); }, [worker] { worker->abort(); }, &Worker::ready);
        // Started by a queued call: nothing ran in the caller.
        QTRY_COMPARE(value, 42);
        QCOMPARE(receivedOn, QThread::currentThread());
        QTRY_COMPARE(runner.running(), 0);
        QTRY_COMPARE(deleted.load(), 1);
    }

    void workRunsOnItsOwnThread()
    {
        std::atomic<int> deleted{0};
        R7WorkerRunner runner;
        auto *worker = new Worker(&deleted);
        // Read while the signal is emitted: the worker goes with its thread
        // right after, before a queued call here could look at it.
        std::atomic<QThread *> ranOn{nullptr};
        connect(
            worker, &Worker::ready, worker, [&ranOn, worker] { ranOn.store(worker->ranOn.load()); },
            Qt::DirectConnection);
        runner.start(worker, [worker] { worker->quick(); }, {}, &Worker::ready);
        QTRY_VERIFY(ranOn.load());
        QVERIFY(ranOn.load() != QThread::currentThread());
    }

    // Closing the owner while the job runs: aborted, waited for, deleted.
    void destructorAbortsAndWaits_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 1;
        QTest::newRow("three jobs") << 3;
    }

    void destructorAbortsAndWaits()
    {
        QFETCH(int, jobs);
        std::atomic<int> deleted{0};
        std::atomic<int> aborted{0};
        {
            auto runner = std::make_unique<R7WorkerRunner>();
            QVector<Worker *> workers; // alive until aborted
            for (int i = 0; i < jobs; ++i) {
                auto *worker = new Worker(&deleted);
                workers << worker;
                // Direct: the window's own queued completion is never seen.
                connect(
                    worker, &Worker::ready, this, [&aborted](int v) { aborted.fetch_add(v == -1 ? 1 : 0); },
                    Qt::DirectConnection);
                runner->start(
                    worker, [worker] { worker->untilAborted(); }, [worker] { worker->abort(); }, &Worker::ready);
            }
            QTRY_COMPARE(runner->running(), jobs);
            // Every job under way: one closed before its start never runs
            // (stoppedBeforeTheStart), so it would send no abort answer.
            for (Worker *worker : qAsConst(workers))
                QTRY_VERIFY(worker->ranOn.load());
            QElapsedTimer timer;
            timer.start();
            runner.reset();
            QVERIFY(timer.elapsed() < 5000);
        }
        QCOMPARE(deleted.load(), jobs);
        QCOMPARE(aborted.load(), jobs);
    }

    // A job closed before its queued start ran never runs.
    void stoppedBeforeTheStart()
    {
        std::atomic<int> deleted{0};
        auto *worker = new Worker(&deleted);
        {
            R7WorkerRunner runner;
            runner.start(
                worker, [worker] { worker->untilAborted(); }, [worker] { worker->abort(); }, &Worker::ready);
        }
        QCOMPARE(deleted.load(), 1);
    }

    // A worker that ignores its abort: the wait ends at the bound, with a log
    // line, and the thread ends (and goes) by itself later.
    void boundIsKept()
    {
        std::atomic<int> deleted{0};
        auto *worker = new Worker(&deleted, true);
        auto runner = std::make_unique<R7WorkerRunner>();
        runner->setWaitBound(std::chrono::milliseconds(200));
        QCOMPARE(runner->waitBound(), std::chrono::milliseconds(200));
        runner->start(
            worker, [worker] { worker->untilAborted(); }, [worker] { worker->abort(); }, &Worker::ready);
        QTRY_VERIFY(worker->ranOn.load());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!runner->stopAll());
        QVERIFY(timer.elapsed() >= 190);
        QVERIFY(timer.elapsed() < 5000);
        runner.reset();
        QCOMPARE(deleted.load(), 0);
        worker->release.store(true);
        QTRY_COMPARE(deleted.load(), 1);
    }
};

QTEST_GUILESS_MAIN(WorkerRunnerTest)
#include "tst_workerrunner.moc"

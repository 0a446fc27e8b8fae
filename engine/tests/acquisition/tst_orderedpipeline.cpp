/*
 * Runs R7OrderedPipeline with recording steps and checks that items pass through prepare, decide,
 * check and commit in that order, with batches spread over several workers. Recorder supplies the
 * four callbacks, which share one atomic stage per item and one atomic occupant per window slot. A
 * step that finds something out of order records a fault and carries on, and the test reads the
 * first fault once run() has returned. One test lets runs go to the end in several shapes, the
 * other has a commit end the run early.
 */
#include "R7OrderedPipeline.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Where an item is, as the steps see it.
enum Stage : int { None, Prepared, Decided, Checked, Committed };

// Every step of a run checked against the order the pipeline promises. The
// workers' steps cannot call QVERIFY: the first fault is kept and compared on
// the test's thread.
class Recorder
{
public:
    Recorder(std::size_t count, std::size_t window, int workers)
        : m_stages(count)
        , m_occupants(window)
        , m_workers(workers)
        , m_caller(std::this_thread::get_id())
    {
        for (auto &stage : m_stages)
            stage.store(None);
        // -1 can be no item's index, so the first prepare into a slot has no previous item to
        // check.
        for (auto &occupant : m_occupants)
            occupant.store(-1);
    }

    // The callbacks hold a pointer to this recorder, so it must outlive the run. A stopAfter equal
    // to no item's index lets every commit return true.
    R7OrderedPipeline::Steps steps(std::size_t stopAfter)
    {
        R7OrderedPipeline::Steps s;
        s.prepare = [this](int worker, std::size_t i) {
            workerStep(worker, i, None, Prepared);
            // The slot is the caller's ring: its last item must be committed
            // before another one is prepared into it.
            const long previous = m_occupants[i % m_occupants.size()].exchange(long(i));
            // With a window of 12, items 5 and 17 share slot 5, so preparing 17 requires 5 to be
            // Committed already.
            if (previous >= 0 && m_stages[std::size_t(previous)].load() != Committed)
                fault(QStringLiteral("item %1 prepared into the slot of uncommitted item %2").arg(i).arg(previous));
            jitter(i);
        };
        s.decide = [this](std::size_t i) {
            callerStep(i, &m_nextDecide, Prepared, Decided);
        };
        s.check = [this](int worker, std::size_t i) {
            workerStep(worker, i, Decided, Checked);
            // The shift by 3 makes other items slow here than in prepare: item 7 sleeps there,
            // item 4 sleeps here.
            jitter(i + 3);
        };
        s.commit = [this, stopAfter](std::size_t i) {
            callerStep(i, &m_nextCommit, Checked, Committed);
            // The stopping item has been counted by now, so a run stopped at 517 leaves
            // committed() at 518.
            return i != stopAfter;
        };
        return s;
    }

    QString firstFault() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fault;
    }
    // These counters are read without a lock, so ask for them on the calling thread after run()
    // has returned.
    std::size_t decided() const { return m_nextDecide; }
    std::size_t committed() const { return m_nextCommit; }
    int stage(std::size_t i) const { return m_stages[i].load(); }

private:
    void fault(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fault.isEmpty())
            m_fault = text;
    }
    void advance(std::size_t i, Stage from, Stage to)
    {
        int expected = from;
        // A failed exchange leaves the stage alone and puts the one it found into expected. An
        // item 9 prepared twice reads "item 9 went to stage 1 from 1, not from 0".
        if (!m_stages[i].compare_exchange_strong(expected, to))
            fault(QStringLiteral("item %1 went to stage %2 from %3, not from %4").arg(i).arg(to).arg(expected).arg(from));
    }
    void workerStep(int worker, std::size_t i, Stage from, Stage to)
    {
        if (worker < 0 || worker >= m_workers)
            fault(QStringLiteral("worker %1 of %2").arg(worker).arg(m_workers));
        advance(i, from, to);
    }
    // Decide and commit: on the calling thread, each item once, in order.
    void callerStep(std::size_t i, std::size_t *next, Stage from, Stage to)
    {
        if (std::this_thread::get_id() != m_caller)
            fault(QStringLiteral("item %1 decided or committed on a worker").arg(i));
        if (i != *next)
            fault(QStringLiteral("item %1 where %2 was due").arg(i).arg(*next));
        *next = i + 1;
        advance(i, from, to);
    }
    // Now and then a step takes longer, so that batches finish out of order.
    static void jitter(std::size_t i)
    {
        if (i % 7 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        else if (i % 3 == 0)
            std::this_thread::yield();
    }

    std::vector<std::atomic<int>> m_stages;
    std::vector<std::atomic<long>> m_occupants;
    const int m_workers;
    const std::thread::id m_caller;
    std::size_t m_nextDecide = 0;
    std::size_t m_nextCommit = 0;
    mutable std::mutex m_mutex;
    QString m_fault;
};

} // namespace

class tst_OrderedPipeline : public QObject
{
    Q_OBJECT

private slots:
    void everyItemThroughEveryStepInOrder_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<int>("count");
        QTest::newRow("one worker, one item a batch, one batch in flight") << 1 << 1 << 1 << 200;
        QTest::newRow("no items") << 4 << 7 << 5 << 0;
        QTest::newRow("fewer items than a batch") << 8 << 32 << 16 << 5;
        // 1003 items make 200 full batches of 5 and a last one of 3.
        QTest::newRow("last batch short") << 3 << 5 << 4 << 1003;
        // The window is 12 here, so each slot is reused more than 1600 times.
        QTest::newRow("more workers than batches in flight, the ring wraps often") << 8 << 4 << 3 << 20000;
        QTest::newRow("the verifier's shape") << 8 << 32 << 128 << 12000;
    }

    void everyItemThroughEveryStepInOrder()
    {
        QFETCH(int, workers);
        QFETCH(int, batch);
        QFETCH(int, inFlight);
        QFETCH(int, count);
        const R7OrderedPipeline pipeline(workers, std::size_t(batch), std::size_t(inFlight));
        QCOMPARE(pipeline.window(), std::size_t(batch) * std::size_t(inFlight));
        Recorder recorder(std::size_t(count), pipeline.window(), workers);
        // The converted -1 is the largest size_t, which no item reaches, so no commit asks for a
        // stop.
        QVERIFY(pipeline.run(std::size_t(count), recorder.steps(std::size_t(-1))));
        QCOMPARE(recorder.firstFault(), QString());
        QCOMPARE(recorder.decided(), std::size_t(count));
        QCOMPARE(recorder.committed(), std::size_t(count));
        for (std::size_t i = 0; i < std::size_t(count); ++i)
            QCOMPARE(recorder.stage(i), int(Committed));
    }

    // A commit that says stop ends the run there: nothing after it is
    // committed, and the run returns (its workers joined) with false.
    void commitStopsTheRun_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("first item") << 0;
        // With batches of 8, 517 is 64 * 8 + 5, so items of the same batch follow the stopping
        // one.
        QTest::newRow("inside a batch") << 517;
        QTest::newRow("last item") << 2999;
    }

    void commitStopsTheRun()
    {
        QFETCH(int, stopAfter);
        const std::size_t count = 3000;
        const R7OrderedPipeline pipeline(4, 8, 4);
        Recorder recorder(count, pipeline.window(), 4);
        QCOMPARE(pipeline.run(count, recorder.steps(std::size_t(stopAfter))), false);
        QCOMPARE(recorder.firstFault(), QString());
        QCOMPARE(recorder.committed(), std::size_t(stopAfter) + 1);
        // Later items may already be prepared, decided or checked when the stop comes; only a
        // commit is ruled out. For the last item this loop is empty and the false result is what
        // counts.
        for (std::size_t i = std::size_t(stopAfter) + 1; i < count; ++i)
            QVERIFY(recorder.stage(i) != Committed);
    }
};

QTEST_GUILESS_MAIN(tst_OrderedPipeline)
#include "tst_orderedpipeline.moc"

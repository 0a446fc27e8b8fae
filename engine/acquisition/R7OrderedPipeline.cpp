#include "R7OrderedPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Where a batch is; the slot of batch b is b % batches in flight.
enum class BatchState : unsigned char { Free, Prepared, Decided, Checked };

// A decided batch and the worker that prepared it.
struct Decided
{
    std::size_t batch;
    int preparedBy;
};

// The hand-over state of one run, guarded by its mutex.
struct Shared
{
    std::mutex mutex;
    std::condition_variable workReady;   // workers wait for a batch to prepare or check
    std::condition_variable stepDone;    // the calling thread waits for a prepared or checked batch
    std::vector<BatchState> states;
    std::vector<int> preparedBy;         // per slot
    std::deque<Decided> toCheck;         // decided batches, in order
    std::size_t nextPrepare = 0;
    std::size_t decided = 0;             // batches decided
    std::size_t committed = 0;           // batches committed
    bool stop = false;
    // The calling thread sleeps, waiting for batch `decided` to be prepared
    // or batch `committed` to be checked: only those wake it. On a virtual
    // machine a wake-up (futex, interrupt to another core) costs several
    // microseconds of both threads; one per finished batch added up.
    bool callerWaits = false;

    // A decided batch to check, preferring one this worker prepared among the
    // oldest few: its documents may still be in this core's cache.
    Decided takeToCheck(int worker, std::size_t lookAhead)
    {
        auto it = toCheck.begin();
        for (std::size_t k = 0; k < lookAhead && it + std::ptrdiff_t(k) != toCheck.end(); ++k) {
            if ((it + std::ptrdiff_t(k))->preparedBy == worker) {
                it += std::ptrdiff_t(k);
                break;
            }
        }
        const Decided taken = *it;
        toCheck.erase(it);
        return taken;
    }
};

} // namespace

R7OrderedPipeline::R7OrderedPipeline(int workers, std::size_t batch, std::size_t batchesInFlight)
    : m_workers(std::max(1, workers))
    , m_batch(std::max<std::size_t>(1, batch))
    , m_inFlight(std::max<std::size_t>(1, batchesInFlight))
{
}

bool R7OrderedPipeline::run(std::size_t count, const Steps &steps) const
{
    const std::size_t batches = (count + m_batch - 1) / m_batch;
    const auto first = [&](std::size_t b) { return b * m_batch; };
    const auto end = [&](std::size_t b) { return std::min(count, (b + 1) * m_batch); };
    Shared s;
    s.states.assign(m_inFlight, BatchState::Free);
    s.preparedBy.assign(m_inFlight, 0);
    const std::size_t lookAhead = std::size_t(m_workers);

    // A worker checks before it prepares: checked batches let the calling
    // thread commit, which frees room in the window for more.
    const auto work = [&](int worker) {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.stop) {
            if (!s.toCheck.empty()) {
                const std::size_t b = s.takeToCheck(worker, lookAhead).batch;
                lock.unlock();
                for (std::size_t i = first(b); i < end(b); ++i)
                    steps.check(worker, i);
                lock.lock();
                s.states[b % m_inFlight] = BatchState::Checked;
                if (s.callerWaits && b == s.committed)
                    s.stepDone.notify_one();
            } else if (s.nextPrepare < batches && s.nextPrepare < s.committed + m_inFlight) {
                const std::size_t b = s.nextPrepare++;
                lock.unlock();
                for (std::size_t i = first(b); i < end(b); ++i)
                    steps.prepare(worker, i);
                lock.lock();
                s.states[b % m_inFlight] = BatchState::Prepared;
                s.preparedBy[b % m_inFlight] = worker;
                if (s.callerWaits && b == s.decided)
                    s.stepDone.notify_one();
            } else {
                s.workReady.wait(lock);
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(m_workers));
    for (int w = 0; w < m_workers; ++w)
        threads.emplace_back(work, w);

    bool completed = true;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (s.committed < batches) {
            if (s.decided < batches && s.states[s.decided % m_inFlight] == BatchState::Prepared) {
                const std::size_t b = s.decided;
                lock.unlock();
                for (std::size_t i = first(b); i < end(b); ++i)
                    steps.decide(i);
                lock.lock();
                s.states[b % m_inFlight] = BatchState::Decided;
                s.toCheck.push_back({ b, s.preparedBy[b % m_inFlight] });
                ++s.decided;
                s.workReady.notify_one();
            } else if (s.committed < s.decided && s.states[s.committed % m_inFlight] == BatchState::Checked) {
                const std::size_t b = s.committed;
                lock.unlock();
                for (std::size_t i = first(b); i < end(b) && completed; ++i)
                    completed = steps.commit(i);
                lock.lock();
                if (!completed)
                    break;
                s.states[b % m_inFlight] = BatchState::Free;
                ++s.committed;
                s.workReady.notify_one();
            } else {
                s.callerWaits = true;
                s.stepDone.wait(lock);
                s.callerWaits = false;
            }
        }
        s.stop = true;
        s.workReady.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
    return completed;
}

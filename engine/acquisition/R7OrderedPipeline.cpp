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

// The hand-over state of one run, guarded by its mutex.
struct Shared
{
    std::mutex mutex;
    std::condition_variable workReady;   // workers wait for a batch to prepare or check
    std::condition_variable stepDone;    // the calling thread waits for a prepared or checked batch
    std::vector<BatchState> states;
    std::deque<std::size_t> toCheck;     // decided batches, in order
    std::size_t nextPrepare = 0;
    std::size_t committed = 0;           // batches committed
    bool stop = false;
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

    // A worker checks before it prepares: checked batches let the calling
    // thread commit, which frees room in the window for more.
    const auto work = [&](int worker) {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.stop) {
            if (!s.toCheck.empty()) {
                const std::size_t b = s.toCheck.front();
                s.toCheck.pop_front();
                lock.unlock();
                for (std::size_t i = first(b); i < end(b); ++i)
                    steps.check(worker, i);
                lock.lock();
                s.states[b % m_inFlight] = BatchState::Checked;
                s.stepDone.notify_one();
            } else if (s.nextPrepare < batches && s.nextPrepare < s.committed + m_inFlight) {
                const std::size_t b = s.nextPrepare++;
                lock.unlock();
                for (std::size_t i = first(b); i < end(b); ++i)
                    steps.prepare(worker, i);
                lock.lock();
                s.states[b % m_inFlight] = BatchState::Prepared;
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
        std::size_t decided = 0;
        while (s.committed < batches) {
            if (decided < batches && s.states[decided % m_inFlight] == BatchState::Prepared) {
                lock.unlock();
                for (std::size_t i = first(decided); i < end(decided); ++i)
                    steps.decide(i);
                lock.lock();
                s.states[decided % m_inFlight] = BatchState::Decided;
                s.toCheck.push_back(decided++);
                s.workReady.notify_one();
            } else if (s.committed < decided && s.states[s.committed % m_inFlight] == BatchState::Checked) {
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
                s.stepDone.wait(lock);
            }
        }
        s.stop = true;
        s.workReady.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
    return completed;
}

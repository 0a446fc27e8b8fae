#pragma once

#include "r7kengine_export.h"

#include <cstddef>
#include <functional>

// Runs a list of items through four steps: prepare and check on a pool of
// worker threads, any number at once; decide and commit on the calling
// thread, one item at a time in list order. An item is decided only once it is
// prepared, checked only once it is decided, committed only once it is
// checked. So what depends on earlier items (decide, commit) sees them in list
// order, while the work that depends on an item alone keeps every worker busy,
// and the calling thread's share overlaps the workers' instead of waiting for
// all of them at a barrier.
//
// Items travel in batches (fewer hand-overs under the lock), and at most
// window() items are between prepare and commit at a time: the caller keeps a
// ring of window() slots (an item's slot is item % window()), so memory does
// not grow with the list.
//
// Threads: run() blocks the calling thread; it starts the workers and joins
// them before it returns. One mutex guards the hand-over state; no step runs
// under it. Steps must not throw. The calling thread is woken only by the
// batch it waits for, and a worker checks a batch it prepared itself when one
// is among the next few, so its data may still be in that core's cache.
class R7KENGINE_EXPORT R7OrderedPipeline
{
public:
    struct Steps
    {
        std::function<void(int worker, std::size_t item)> prepare;
        std::function<void(std::size_t item)> decide;
        std::function<void(int worker, std::size_t item)> check;
        // False stops the run after that item: nothing later is committed.
        std::function<bool(std::size_t item)> commit;
    };

    // workers >= 1; batch >= 1 items; batchesInFlight >= 1.
    R7OrderedPipeline(int workers, std::size_t batch, std::size_t batchesInFlight);

    std::size_t window() const { return m_batch * m_inFlight; }
    // True when every item was committed, false when a commit stopped the run.
    bool run(std::size_t count, const Steps &steps) const;

private:
    int m_workers;
    std::size_t m_batch;
    std::size_t m_inFlight;
};

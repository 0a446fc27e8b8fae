#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace travek_proto {

// The completion signal of a request. Unlike a one-shot promise it may be
// completed any number of times and re-armed when a request is posted again.
class CompletionLatch
{
public:
    void Complete();
    void Rearm();
    // True once completed, false when the time ran out first.
    bool Wait(uint32_t milliseconds);
    bool IsCompleted() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_completed = false;
};

} // namespace travek_proto

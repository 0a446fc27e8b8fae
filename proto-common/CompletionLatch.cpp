/*
 * A flag under a mutex, paired with a condition variable: waiters sleep until it is set, and it
 * stays set for later waiters until rearmed.
 */
#include "CompletionLatch.h"

#include <chrono>

namespace travek_proto {

void CompletionLatch::Complete()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_completed = true;
    }
    m_cv.notify_all();
}

void CompletionLatch::Rearm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completed = false;
}

bool CompletionLatch::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate absorbs spurious wakeups and returns at once if already completed.
    return m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_completed; });
}

bool CompletionLatch::IsCompleted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

} // namespace travek_proto

/*
 * Counts signals under a mutex, so one sent before anybody waits is kept for a later Wait.
 */
#include "LightEvent.h"

#include <chrono>

namespace travek_proto {

void LightEvent::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_cv.notify_one();
}

void LightEvent::Wake()
{
    {
        // Taking the mutex keeps the notify from falling between a waiter's check of stop() and
        // its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_cv.notify_all();
}

bool LightEvent::Wait(int ms, const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_cv.wait_until(lock, deadline, [&] { return m_count > 0 || (stop && stop()); });
    }
    // A held signal wins even when stop() is already true.
    if (m_count == 0)
        return false;
    --m_count;
    return true;
}

} // namespace travek_proto

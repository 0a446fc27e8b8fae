#include "LightThread.h"

#include <chrono>

namespace travek_proto {

LightThread::~LightThread()
{
    // Owners join before destroying; a thread still running here would make
    // std::thread's destructor end the process, so join as a last resort.
    if (m_thread.joinable()) {
        RequestStop();
        m_thread.join();
    }
}

void LightThread::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void LightThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread();
}

void LightThread::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_stop.store(true, std::memory_order_release);
    }
    m_sleepCv.notify_all();
}

void LightThread::ResetStop()
{
    std::lock_guard<std::mutex> lock(m_sleepMutex);
    m_stop.store(false, std::memory_order_release);
}

bool LightThread::SleepUnlessStopped(int ms)
{
    if (ms <= 0)
        return !StopRequested();
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    return !m_sleepCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return StopRequested(); });
}

} // namespace travek_proto

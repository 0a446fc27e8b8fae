#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace travek_proto {

// Small thread base of the transports: the owner starts it, asks it to stop
// and joins it before destroying it. The stop flag is atomic because the
// closing thread writes it while the loop reads it on every turn.
class LightThread
{
public:
    LightThread() = default;
    virtual ~LightThread();
    LightThread(const LightThread &) = delete;
    LightThread &operator=(const LightThread &) = delete;

    // Throws std::system_error when the thread cannot be created.
    void Start();
    // Joins a started thread; afterwards the object holds no thread.
    void Join();
    bool Joinable() const { return m_thread.joinable(); }

    void RequestStop();
    // Clears the flag so the object can be started again after a join.
    void ResetStop();
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

    // Sleeps up to ms milliseconds; returns early (false) once a stop is requested.
    bool SleepUnlessStopped(int ms);

protected:
    virtual void Run() = 0;

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCv;
};

} // namespace travek_proto

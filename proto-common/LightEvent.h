#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace travek_proto {

// A counting event: each Signal lets one Wait succeed.
class LightEvent
{
public:
    void Signal();
    // True when a signal was taken before the time ran out; 0 ms only tests.
    // The wait also ends (false) once stop() is true.
    bool Wait(int ms, const std::function<bool()> &stop = {});
    // Ends waits that look at a stop condition.
    void Wake();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_count = 0;
};

} // namespace travek_proto

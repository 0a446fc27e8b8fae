#pragma once

#include "LightThread.h"
#include "LoopLink.h"

#include <atomic>

namespace travek_proto::testsupport {

// A protocol library's engine on an in-memory LoopLink: its own thread runs
// the engine's sender turn, the link's thread feeds the engine. Opening
// fails while failOpen is set. TEST ONLY.
template <typename Engine>
class LoopEngineDevice : public Engine, public LightThread
{
public:
    explicit LoopEngineDevice(TransportProfile profile) : link(*this, [this] { return StopRequested(); }, profile) {}
    ~LoopEngineDevice() override
    {
        RequestStop();
        Join();
        link.stop();
    }

    bool DeviceRealOpen() override
    {
        if (failOpen)
            return false;
        ResetStop();
        link.start();
        Start();
        return true;
    }
    bool DeviceRealClose() override
    {
        RequestStop();
        Join();
        link.stop();
        return true;
    }

    LoopLink link;
    std::atomic<bool> failOpen{false};

protected:
    void Run() override
    {
        while (!StopRequested()) {
            const int ms = this->SenderTurn(link);
            if (ms > 0)
                SleepUnlessStopped(ms);
        }
    }
};

} // namespace travek_proto::testsupport

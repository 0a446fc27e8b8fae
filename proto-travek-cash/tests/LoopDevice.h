#pragma once

#include "LightThread.h"
#include "LoopLink.h"
#include "POS_Device.h"

namespace travek_cash::testsupport {

// A device whose transport is an in-memory LoopLink with the TCP profile:
// its own thread runs the sender turn, the link's thread feeds the engine.
class LoopDevice : public POS_Device, public travek_proto::LightThread
{
public:
    explicit LoopDevice(travek_proto::TransportProfile profile = travek_proto::TransportProfile::Tcp())
        : link(*this, [this] { return StopRequested(); }, profile)
    {
    }
    ~LoopDevice() override
    {
        RequestStop();
        Join();
        link.stop();
    }

    bool DeviceRealOpen() override
    {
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

    using POS_Device::QueueAsyncItem;

    travek_proto::testsupport::LoopLink link;

protected:
    void Run() override
    {
        while (!StopRequested()) {
            const int ms = SenderTurn(link);
            if (ms > 0)
                SleepUnlessStopped(ms);
        }
    }
};

} // namespace travek_cash::testsupport

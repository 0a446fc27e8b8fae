#pragma once

#include "EtherLink.h"
#include "LightThread.h"
#include "POS_Device.h"

namespace travek_cash {

// A cash register on one TCP connection. The object's own thread is the
// sender; the link's receiver thread feeds the engine.
class POS_EtherDevice : public POS_Device, public travek_proto::LightThread
{
public:
    POS_EtherDevice();
    ~POS_EtherDevice() override;

    uint32_t SetDeviceParam(uint32_t id, void *value) override;
    bool DeviceRealOpen() override;
    bool DeviceRealClose() override;

    travek_proto::EtherLink &Link() { return m_link; }

protected:
    void Run() override;

private:
    travek_proto::EtherLink m_link;
    bool m_open = false;
};

} // namespace travek_cash

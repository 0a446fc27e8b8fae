#pragma once

#include "EtherTransport.h"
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
    bool DeviceRealOpen() override { return m_transport.Open(); }
    bool DeviceRealClose() override { return m_transport.Close(); }

    travek_proto::EtherLink &Link() { return m_transport.Link(); }

protected:
    void Run() override { m_transport.RunSender(); }

private:
    travek_proto::EtherTransport m_transport;
};

} // namespace travek_cash

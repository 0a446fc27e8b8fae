#pragma once

#include "LightThread.h"
#include "POS_Device.h"
#include "Rs232Transport.h"

#include <memory>

namespace travek_cash {

// A cash register on a serial line, directly or through an answering modem.
// The object's own thread is the sender and runs the modem machine; the
// link's receiver thread reads the port. Texts stored as parameters are at
// most 255 bytes, so a 256-byte buffer always holds what GetDeviceParam writes.
class POS_RS232Device : public POS_Device, public travek_proto::LightThread
{
public:
    explicit POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port = nullptr);
    ~POS_RS232Device() override;

    uint32_t SetDeviceParam(uint32_t id, void *value) override;
    uint32_t GetDeviceParam(uint32_t id, void *value) override;
    bool DeviceRealOpen() override { return m_transport.Open(); }
    bool DeviceRealClose() override { return m_transport.Close(); }

    travek_proto::Rs232Link &Link() { return m_transport.Link(); }
    travek_proto::ModemMachine &Modem() { return m_transport.Modem(); }

protected:
    void Run() override { m_transport.RunSender(); }

private:
    travek_proto::Rs232Transport m_transport;
};

} // namespace travek_cash

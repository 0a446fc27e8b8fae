#pragma once

#include "LightThread.h"
#include "POS_Device.h"
#include "Rs232Link.h"

#include <memory>
#include <mutex>
#include <string>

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
    bool DeviceRealOpen() override;
    bool DeviceRealClose() override;

    travek_proto::Rs232Link &Link() { return m_link; }
    travek_proto::ModemMachine &Modem() { return m_link.Modem(); }

protected:
    void Run() override;

private:
    travek_proto::Rs232Link m_link;
    std::mutex m_textMutex;
    std::string m_settings = "COM1,9600,8,N,1,H";
    std::string m_init;
    std::string m_dial;
    bool m_open = false;
};

} // namespace travek_cash

#pragma once

#include "POS_Device.h"
#include "Rs232Transport.h"
#include "TransportDevice.h"

#include <memory>

namespace travek_cash {

// A cash register on a serial line, directly or through an answering modem.
// The object's own thread is the sender and runs the modem machine; the
// link's receiver thread reads the port. Texts stored as parameters are at
// most 255 bytes, so a 256-byte buffer always holds what GetDeviceParam writes.
class POS_RS232Device : public travek_proto::TransportDevice<POS_Device, travek_proto::Rs232Transport>
{
public:
    explicit POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port = nullptr);

    uint32_t GetDeviceParam(uint32_t id, void *value) override;

    travek_proto::ModemMachine &Modem() { return m_transport.Modem(); }
};

} // namespace travek_cash

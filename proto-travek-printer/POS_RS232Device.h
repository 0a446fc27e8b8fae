#pragma once

#include "POS_Device.h"
#include "Rs232Transport.h"
#include "TransportDevice.h"

#include <memory>

namespace travek_printer {

// A printer on a serial line, directly or through an answering modem: the
// object's own thread runs the sender turn and the modem steps, the link's
// receiver thread reads the port.
class POS_RS232Device : public travek_proto::TransportDevice<POS_Device, travek_proto::Rs232Transport>
{
public:
    explicit POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port = nullptr);
    ~POS_RS232Device() override;
};

} // namespace travek_printer

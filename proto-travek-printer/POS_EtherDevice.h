#pragma once

#include "EtherTransport.h"
#include "POS_Device.h"
#include "TransportDevice.h"

namespace travek_printer {

// A printer on one TCP connection: the object's own thread runs the sender
// turn, the link's receiver thread feeds the engine.
class POS_EtherDevice : public travek_proto::TransportDevice<POS_Device, travek_proto::EtherTransport>
{
public:
    POS_EtherDevice();
    ~POS_EtherDevice() override;
};

} // namespace travek_printer

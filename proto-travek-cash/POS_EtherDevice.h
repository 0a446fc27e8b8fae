#pragma once

#include "EtherTransport.h"
#include "POS_Device.h"
#include "TransportDevice.h"

namespace travek_cash {

// A cash register on one TCP connection. The object's own thread is the
// sender; the link's receiver thread feeds the engine.
class POS_EtherDevice : public travek_proto::TransportDevice<POS_Device, travek_proto::EtherTransport>
{
public:
    POS_EtherDevice();
};

} // namespace travek_cash

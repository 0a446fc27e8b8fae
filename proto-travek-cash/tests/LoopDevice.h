#pragma once

#include "LoopEngineDevice.h"
#include "POS_Device.h"

namespace travek_cash::testsupport {

// A cash register on an in-memory LoopLink, with the TCP profile unless told otherwise.
class LoopDevice : public travek_proto::testsupport::LoopEngineDevice<POS_Device>
{
public:
    explicit LoopDevice(travek_proto::TransportProfile profile = travek_proto::TransportProfile::Tcp())
        : LoopEngineDevice(profile)
    {
    }
};

} // namespace travek_cash::testsupport

#pragma once

#include "HandleBase.h"

#include <atomic>
#include <cstdint>

namespace travek_printer {

// Common base of devices and views: an error code. In this library the base
// holds no parameter: every identifier is refused with 65794.
class POS_DeviceBase : public travek_proto::HandleBase
{
public:
    explicit POS_DeviceBase(Kind kind) : HandleBase(kind) {}
    virtual ~POS_DeviceBase() = default;

    virtual uint32_t GetError();
    virtual void SetError(uint32_t code);
    // Reads the error code and clears it in one step.
    virtual uint32_t TakeError();
    virtual uint32_t SetDeviceParam(uint32_t id, void *value);
    virtual uint32_t GetDeviceParam(uint32_t id, void *value);

protected:
    std::atomic<uint32_t> m_error{0};
};

} // namespace travek_printer

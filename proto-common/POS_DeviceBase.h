#pragma once

#include "HandleBase.h"

#include <atomic>
#include <cstdint>

namespace travek_proto {

// Common base of both protocol libraries' devices and views: an error code,
// and the one-byte general parameter 0x20002 where the library has it (the
// cash-register library does, the printer library refuses every identifier
// here with 65794).
class POS_DeviceBase : public HandleBase
{
public:
    enum class Parameters { None, GeneralByte };

    POS_DeviceBase(Kind kind, Parameters parameters) : HandleBase(kind), m_parameters(parameters) {}
    virtual ~POS_DeviceBase() = default;

    virtual uint32_t GetError();
    virtual void SetError(uint32_t code);
    // Reads the error code and clears it in one step.
    virtual uint32_t TakeError();
    virtual uint32_t SetDeviceParam(uint32_t id, void *value);
    virtual uint32_t GetDeviceParam(uint32_t id, void *value);

protected:
    std::atomic<uint32_t> m_error{0};

private:
    const Parameters m_parameters;
    std::atomic<uint8_t> m_generalByte{0};
};

} // namespace travek_proto

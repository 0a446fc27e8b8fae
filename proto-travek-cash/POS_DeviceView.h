#pragma once

#include "POS_DeviceBase.h"

namespace travek_cash {

class POS_Device;

// What an application holds of an open device. Its error operations reach
// the device; it keeps its own 0x20002 and forwards other parameters.
class POS_DeviceView : public POS_DeviceBase
{
public:
    explicit POS_DeviceView(POS_Device *device) : POS_DeviceBase(Kind::View), m_device(device) {}

    uint32_t GetError() override;
    void SetError(uint32_t code) override;
    uint32_t TakeError() override;
    uint32_t SetDeviceParam(uint32_t id, void *value) override;
    uint32_t GetDeviceParam(uint32_t id, void *value) override;

    POS_Device *Device() const { return m_device; }

private:
    POS_Device *m_device;
};

} // namespace travek_cash

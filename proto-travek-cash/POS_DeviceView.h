#pragma once

#include "POS_DeviceBase.h"
#include "ViewLink.h"

#include <memory>

namespace travek_cash {

using travek_proto::POS_DeviceBase;

class POS_Device;

// What an application holds of an open device. Its error operations reach
// the device; it keeps its own 0x20002 and forwards other parameters.
class POS_DeviceView : public POS_DeviceBase
{
public:
    explicit POS_DeviceView(POS_Device *device);
    // The device cuts the link when it closes the view; a view freed any
    // other way cuts it here, so no request follows it afterwards.
    ~POS_DeviceView() override;

    uint32_t GetError() override;
    void SetError(uint32_t code) override;
    uint32_t TakeError() override;
    uint32_t SetDeviceParam(uint32_t id, void *value) override;
    uint32_t GetDeviceParam(uint32_t id, void *value) override;

    POS_Device *Device() const { return m_device; }
    const std::shared_ptr<ViewLink> &Link() const { return m_link; }

private:
    POS_Device *m_device;
    std::shared_ptr<ViewLink> m_link;
};

} // namespace travek_cash

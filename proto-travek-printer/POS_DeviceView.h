#pragma once

#include "POS_DeviceBase.h"
#include "ViewLink.h"

#include <memory>

namespace travek_printer {

using travek_proto::POS_DeviceBase;

class POS_Device;

// One user's handle on a printer device. Its error operations reach the
// device; it holds no parameter of its own and passes every identifier on.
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

    POS_Device *Device() const { return m_device; }
    // Shared with every request made through the view: a request reaches
    // the view and its device only through it, and closing the view cuts it.
    const std::shared_ptr<ViewLink> &Link() const { return m_link; }

private:
    POS_Device *m_device;
    std::shared_ptr<ViewLink> m_link;
};

} // namespace travek_printer

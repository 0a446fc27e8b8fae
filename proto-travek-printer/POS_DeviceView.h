#pragma once

#include "POS_DeviceBase.h"

#include <memory>
#include <mutex>

namespace travek_printer {

class POS_Device;

// Shared by a view and every request made through it. A request call that
// reaches the device holds this mutex, and closing the view detaches the
// view's requests under it: afterwards no request follows a pointer to the
// closed view or to its device, whenever either is destroyed.
struct ViewAnchor
{
    std::mutex mutex;
};

// One user's handle on a printer device. Its error operations reach the
// device; it holds no parameter of its own and passes every identifier on.
class POS_DeviceView : public POS_DeviceBase
{
public:
    explicit POS_DeviceView(POS_Device *device);

    uint32_t GetError() override;
    void SetError(uint32_t code) override;
    uint32_t TakeError() override;
    uint32_t SetDeviceParam(uint32_t id, void *value) override;

    POS_Device *Device() const { return m_device; }
    const std::shared_ptr<ViewAnchor> &Anchor() const { return m_anchor; }

private:
    POS_Device *m_device;
    std::shared_ptr<ViewAnchor> m_anchor;
};

} // namespace travek_printer

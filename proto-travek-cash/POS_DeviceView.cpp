/*
 * Routes calls on a view either to the device or to the view's own base-class state, depending on
 * the call and the parameter id. The device must be non-null and outlive any call forwarded to it.
 */
#include "POS_DeviceView.h"

#include "CashNumbers.h"
#include "HandleLink.h"
#include "POS_Device.h"

namespace travek_cash {

POS_DeviceView::POS_DeviceView(POS_Device *device)
    : POS_DeviceBase(Kind::View, Parameters::GeneralByte), m_device(device), m_link(std::make_shared<ViewLink>(this))
{
}

POS_DeviceView::~POS_DeviceView()
{
    m_link->Cut();
}

uint32_t POS_DeviceView::GetError()
{
    return m_device->GetError();
}

void POS_DeviceView::SetError(uint32_t code)
{
    m_device->SetError(code);
}

uint32_t POS_DeviceView::TakeError()
{
    return m_device->TakeError();
}

uint32_t POS_DeviceView::SetDeviceParam(uint32_t id, void *value)
{
    TRAVEK_DEBUG(m_device->Debug(), DEBUG_CHANNEL_ENGINE, 10, "POS_DeviceView::SetDeviceParam")
        << "DEVICE: SetDeviceParam " << id;
    if (id == PARAM_GENERAL_BYTE)
        return POS_DeviceBase::SetDeviceParam(id, value);
    // Any failure of the device becomes POS_ERR_BAD_PARAM, so its own reason does not reach the
    // caller; for PARAM_GENERAL_BYTE a null value still gives POS_ERR_PARAM_MISSING.
    return m_device->SetDeviceParam(id, value) == POS_OK ? POS_OK : POS_ERR_BAD_PARAM;
}

uint32_t POS_DeviceView::GetDeviceParam(uint32_t id, void *value)
{
    if (id == PARAM_GENERAL_BYTE)
        return POS_DeviceBase::GetDeviceParam(id, value);
    return m_device->GetDeviceParam(id, value) == POS_OK ? POS_OK : POS_ERR_BAD_PARAM;
}

} // namespace travek_cash

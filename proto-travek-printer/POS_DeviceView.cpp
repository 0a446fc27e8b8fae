/*
 * Passes a view's error calls on to its device, so views of one device share its error code. The
 * device must outlive the view.
 */
#include "POS_DeviceView.h"

#include "HandleLink.h"
#include "POS_Device.h"
#include "PrinterNumbers.h"

namespace travek_printer {

POS_DeviceView::POS_DeviceView(POS_Device *device)
    : POS_DeviceBase(Kind::View, Parameters::None), m_device(device), m_link(std::make_shared<ViewLink>(this))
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
    // Every failure becomes POS_ERR_BAD_PARAM, whatever code the device gave.
    return m_device->SetDeviceParam(id, value) == POS_OK ? POS_OK : POS_ERR_BAD_PARAM;
}

} // namespace travek_printer

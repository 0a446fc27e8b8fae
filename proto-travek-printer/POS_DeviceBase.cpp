/*
 * Keeps one atomic error code; TakeError swaps in zero with a single exchange, so a concurrent
 * SetError lands wholly before or after it.
 */
#include "POS_DeviceBase.h"

#include "PrinterNumbers.h"

namespace travek_printer {

uint32_t POS_DeviceBase::GetError()
{
    return m_error.load();
}

void POS_DeviceBase::SetError(uint32_t code)
{
    m_error.store(code);
}

uint32_t POS_DeviceBase::TakeError()
{
    return m_error.exchange(0);
}

uint32_t POS_DeviceBase::SetDeviceParam(uint32_t, void *)
{
    return POS_ERR_BAD_PARAM;
}

uint32_t POS_DeviceBase::GetDeviceParam(uint32_t, void *)
{
    return POS_ERR_BAD_PARAM;
}

} // namespace travek_printer

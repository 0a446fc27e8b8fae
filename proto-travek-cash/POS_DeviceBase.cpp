/*
 * Keeps a last-error code and a one-byte parameter in atomics, so threads can read and set them
 * without a lock.
 */
#include "POS_DeviceBase.h"

#include "CashNumbers.h"

namespace travek_cash {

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
    // Read and clear are one step; a separate load and store could wipe out a code set between
    // them.
    return m_error.exchange(0);
}

uint32_t POS_DeviceBase::SetDeviceParam(uint32_t id, void *value)
{
    if (id != PARAM_GENERAL_BYTE)
        return POS_ERR_BAD_PARAM;
    if (!value)
        return POS_ERR_PARAM_MISSING;
    m_generalByte.store(*static_cast<const uint8_t *>(value));
    return POS_OK;
}

uint32_t POS_DeviceBase::GetDeviceParam(uint32_t id, void *value)
{
    if (id != PARAM_GENERAL_BYTE)
        return POS_ERR_BAD_PARAM;
    if (!value)
        return POS_ERR_PARAM_MISSING;
    *static_cast<uint8_t *>(value) = m_generalByte.load();
    return POS_OK;
}

} // namespace travek_cash

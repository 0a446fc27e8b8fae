/*
 * Keeps an error code and a one-byte parameter in atomics, so threads share them without a lock.
 * The parameter calls return their status and leave the stored error alone.
 */
#include "POS_DeviceBase.h"

#include "TransportPolicy.h"

namespace travek_proto {

namespace {

constexpr uint32_t kParamGeneralByte = 0x20002;

} // namespace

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
    // A single exchange, so a code stored meanwhile by another thread is not wiped unseen.
    return m_error.exchange(0);
}

uint32_t POS_DeviceBase::SetDeviceParam(uint32_t id, void *value)
{
    // Tested before the pointer: an unknown identifier with a null value reports the identifier.
    if (m_parameters != Parameters::GeneralByte || id != kParamGeneralByte)
        return kParamBadIdentifier;
    if (!value)
        return kParamMissingValue;
    m_generalByte.store(*static_cast<const uint8_t *>(value));
    return kParamOk;
}

uint32_t POS_DeviceBase::GetDeviceParam(uint32_t id, void *value)
{
    if (m_parameters != Parameters::GeneralByte || id != kParamGeneralByte)
        return kParamBadIdentifier;
    if (!value)
        return kParamMissingValue;
    *static_cast<uint8_t *>(value) = m_generalByte.load();
    return kParamOk;
}

} // namespace travek_proto

#include "POS_EtherDevice.h"

namespace travek_cash {

POS_EtherDevice::POS_EtherDevice()
    : m_transport(*this, *this, travek_proto::TransportPolicy{travek_proto::TransportProfile::Tcp(), {}})
{
}

POS_EtherDevice::~POS_EtherDevice()
{
    if (m_transport.IsOpen())
        m_transport.Close();
}

uint32_t POS_EtherDevice::SetDeviceParam(uint32_t id, void *value)
{
    if (const auto rc = m_transport.SetParam(id, value))
        return *rc;
    return POS_Device::SetDeviceParam(id, value);
}

} // namespace travek_cash

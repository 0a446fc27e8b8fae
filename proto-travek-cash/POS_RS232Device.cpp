#include "POS_RS232Device.h"

#include "CashNumbers.h"

namespace travek_cash {

POS_RS232Device::POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port)
    : m_transport(*this, *this, travek_proto::TransportPolicy{travek_proto::TransportProfile::Rs232(), {}},
                  std::move(port))
{
}

POS_RS232Device::~POS_RS232Device()
{
    if (m_transport.IsOpen())
        m_transport.Close();
}

uint32_t POS_RS232Device::SetDeviceParam(uint32_t id, void *value)
{
    if (const auto rc = m_transport.SetParam(id, value))
        return *rc;
    return POS_Device::SetDeviceParam(id, value);
}

uint32_t POS_RS232Device::GetDeviceParam(uint32_t id, void *value)
{
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ENGINE, 10, "POS_RS232Device::GetDeviceParam") << "DEVICE: GetDeviceParam " << id;
    if (const auto rc = m_transport.GetParam(id, value))
        return *rc;
    return POS_Device::GetDeviceParam(id, value);
}

} // namespace travek_cash

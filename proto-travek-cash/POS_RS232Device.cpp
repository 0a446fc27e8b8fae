/*
 * Builds the device on the serial transport and lets that transport answer parameter reads before
 * the common device does.
 */
#include "POS_RS232Device.h"

#include "CashNumbers.h"

namespace travek_cash {

POS_RS232Device::POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port)
    : TransportDevice(travek_proto::TransportProfile::Rs232(), std::move(port))
{
}

uint32_t POS_RS232Device::GetDeviceParam(uint32_t id, void *value)
{
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ENGINE, 10, "POS_RS232Device::GetDeviceParam") << "DEVICE: GetDeviceParam " << id;
    // An empty result passes the id on; a returned code, even an error, ends the search.
    if (const auto rc = m_transport.GetParam(id, value))
        return *rc;
    return POS_Device::GetDeviceParam(id, value);
}

} // namespace travek_cash

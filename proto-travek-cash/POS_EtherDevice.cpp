#include "POS_EtherDevice.h"

#include "CashNumbers.h"
#include "SocketErrors.h"

#include <cstdlib>
#include <system_error>

namespace travek_cash {

#define ETHER_LOG(level, name) TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ETHER, (level), (name))

POS_EtherDevice::POS_EtherDevice()
    : m_link(*this, [this] { return StopRequested(); }, travek_proto::TransportProfile::Tcp())
{
}

POS_EtherDevice::~POS_EtherDevice()
{
    if (m_open)
        DeviceRealClose();
}

uint32_t POS_EtherDevice::SetDeviceParam(uint32_t id, void *value)
{
    switch (id) {
    case PARAM_SEND_TIMEOUT: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const int32_t seconds = *static_cast<const int32_t *>(value);
        ETHER_LOG(8, "POS_EtherDevice::SetDeviceParam") << "DEVICE_Ether: Setting frame send timeout: " << seconds;
        m_link.SetSendTimeout(seconds);
        return POS_OK;
    }
    case PARAM_IP_ADDRESS: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const char *text = static_cast<const char *>(value);
        ETHER_LOG(8, "POS_EtherDevice::SetDeviceParam") << "DEVICE_Ether: Setting IP to: " << text;
        m_link.SetAddress(text);
        return POS_OK;
    }
    case PARAM_TCP_PORT: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const char *text = static_cast<const char *>(value);
        ETHER_LOG(8, "POS_EtherDevice::SetDeviceParam") << "DEVICE_Ether: Setting PORT to: " << text;
        m_link.SetPort(std::atoi(text));
        return POS_OK;
    }
    default:
        return POS_Device::SetDeviceParam(id, value);
    }
}

bool POS_EtherDevice::DeviceRealOpen()
{
    ETHER_LOG(8, "POS_EtherDevice::DeviceRealOpen") << "DEVICE_Ether: Starting device";
    if (!m_link.Open()) {
        SetError(travek_proto::TranslateSocketError(GetError()));
        return false;
    }
    if (!StartTransportThreads(
            *this, [this] { m_link.StartReceiver(); }, [] {}, [this] { m_link.Drop(); }))
        return false;
    m_open = true;
    return true;
}

bool POS_EtherDevice::DeviceRealClose()
{
    ETHER_LOG(8, "POS_EtherDevice::DeviceRealClose") << "DEVICE_Ether: Signalling the sender thread";
    ETHER_LOG(8, "POS_EtherDevice::DeviceRealClose") << "DEVICE_Ether: Signalling the receiver thread";
    RequestStop();
    m_link.RequestStop();
    Join();
    ETHER_LOG(8, "POS_EtherDevice::DeviceRealClose") << "DEVICE_Ether: The sender thread wait done";
    m_link.JoinReceiver();
    ETHER_LOG(8, "POS_EtherDevice::DeviceRealClose") << "DEVICE_Ether: The recv thread wait done";
    m_link.Drop();
    m_open = false;
    return true;
}

void POS_EtherDevice::Run()
{
    ETHER_LOG(8, "POS_EtherDevice::Run") << "DEVICE_Ether: Starting sender thread";
    while (!StopRequested()) {
        int ms = 100;
        try {
            ms = SenderTurn(m_link);
        } catch (const std::exception &e) {
            ETHER_LOG(4, "POS_EtherDevice::Run") << "DEVICE_Ether: Unexpected error: " << e.what();
        }
        if (ms > 0)
            SleepUnlessStopped(ms);
    }
    ETHER_LOG(8, "POS_EtherDevice::Run") << "DEVICE_Ether: Device sender thread finished";
}

} // namespace travek_cash

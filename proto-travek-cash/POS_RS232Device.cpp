#include "POS_RS232Device.h"

#include "CashNumbers.h"
#include "CxxSerialPort.h"
#include "SerialSettings.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace travek_cash {

namespace {
constexpr size_t kMaxParamText = 255;
}

#define RS_DEV_LOG(level, name) TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_RS232, (level), (name))

POS_RS232Device::POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port)
    : m_link(*this, [this] { return StopRequested(); }, [this](int ms) { SleepUnlessStopped(ms); },
             port ? std::move(port) : std::make_unique<travek_proto::CxxSerialPort>())
{
}

POS_RS232Device::~POS_RS232Device()
{
    if (m_open)
        DeviceRealClose();
}

uint32_t POS_RS232Device::SetDeviceParam(uint32_t id, void *value)
{
    const char *name = "POS_RS232Device::SetDeviceParam";
    switch (id) {
    case PARAM_SERIAL_SETTINGS:
    case PARAM_MODEM_INIT:
    case PARAM_MODEM_DIAL: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const char *text = static_cast<const char *>(value);
        if (std::strlen(text) > kMaxParamText)
            return POS_ERR_BAD_PARAM;
        std::lock_guard<std::mutex> lock(m_textMutex);
        if (id == PARAM_SERIAL_SETTINGS) {
            RS_DEV_LOG(8, name) << "DEVICE_RS232: Setting parameters to: " << text;
            m_settings = text;
        } else if (id == PARAM_MODEM_INIT) {
            RS_DEV_LOG(8, name) << "DEVICE_RS232: Setting init modem parameters to: " << text;
            m_init = travek_proto::UpperCase(text);
        } else {
            RS_DEV_LOG(8, name) << "DEVICE_RS232: Setting dial modem parameters to: " << text;
            m_dial = travek_proto::UpperCase(text);
        }
        return POS_OK;
    }
    case PARAM_SEND_TIMEOUT: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const int32_t seconds = *static_cast<const int32_t *>(value);
        RS_DEV_LOG(8, name) << "DEVICE_RS232: Setting frame send timeout: " << seconds;
        m_link.SetSendTimeout(seconds);
        return POS_OK;
    }
    case PARAM_MODEM_MODE: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const bool on = *static_cast<const uint8_t *>(value) != 0;
        RS_DEV_LOG(8, name) << "DEVICE_RS232: Setting modem mode to: " << (on ? "YES" : "NO");
        m_link.SetModemMode(on);
        return POS_OK;
    }
    default:
        return POS_Device::SetDeviceParam(id, value);
    }
}

uint32_t POS_RS232Device::GetDeviceParam(uint32_t id, void *value)
{
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ENGINE, 10, "POS_RS232Device::GetDeviceParam") << "DEVICE: GetDeviceParam " << id;
    switch (id) {
    case PARAM_SERIAL_SETTINGS:
    case PARAM_MODEM_INIT:
    case PARAM_MODEM_DIAL: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        std::lock_guard<std::mutex> lock(m_textMutex);
        const std::string &text = id == PARAM_SERIAL_SETTINGS ? m_settings : id == PARAM_MODEM_INIT ? m_init : m_dial;
        std::memcpy(value, text.c_str(), text.size() + 1);
        return POS_OK;
    }
    case PARAM_MODEM_MODE:
        if (!value)
            return POS_ERR_PARAM_MISSING;
        *static_cast<uint8_t *>(value) = m_link.ModemMode() ? 1 : 0;
        return POS_OK;
    case PARAM_PORT_STATE:
        return m_link.PortOpen() ? POS_OK : POS_ERR_PORT_NOT_OPEN;
    default:
        return POS_Device::GetDeviceParam(id, value);
    }
}

bool POS_RS232Device::DeviceRealOpen()
{
    const char *name = "POS_RS232Device::DeviceRealOpen";
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Starting device";
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Openning communication port";
    std::string settings;
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        settings = m_settings;
    }
    const auto parsed = travek_proto::ParseSerialSettings(settings, m_link.ModemMode());
    if (parsed.error) {
        static const char *texts[] = {"DEVICE_RS232: Error - inavid databits: ", "DEVICE_RS232: Error - inavid parity: ",
                                      "DEVICE_RS232: Error - inavid stopbits: ",
                                      "DEVICE_RS232: Error - inavid handshake: "};
        RS_DEV_LOG(8, name) << texts[parsed.error - 15] << parsed.badField;
        SetError(parsed.error);
        return false;
    }
    const uint32_t rc = m_link.Open(parsed.settings);
    if (rc != 0) {
        SetError(rc);
        return false;
    }
    if (!StartTransportThreads(
            *this, [this] { m_link.StartReceiver(); }, [this] { m_link.Modem().Wake(); },
            [this] { m_link.ClosePort(); }))
        return false;
    m_open = true;
    return true;
}

bool POS_RS232Device::DeviceRealClose()
{
    const char *name = "POS_RS232Device::DeviceRealClose";
    travek_proto::ModemMachine &modem = m_link.Modem();
    // The hang-up runs before the stop flag is set, so it is not cut short.
    // Without modem mode nobody would perform it: no wait then.
    if (m_link.ModemMode() && modem.state == travek_proto::ModemMachine::MODEM_STATE_CONNECTED) {
        modem.hangupRequest = true;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(modem.timings.closeWaitMs)) {
            const int s = modem.state;
            if (s == travek_proto::ModemMachine::MODEM_STATE_DISCONN || s == travek_proto::ModemMachine::MODEM_STATE_ERROR)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Signalling the sender thread";
    RequestStop();
    modem.Wake();
    Join();
    RS_DEV_LOG(8, name) << "DEVICE_RS232: The sender thread wait done";
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Signalling the receiver thread";
    m_link.StopReceiver();
    RS_DEV_LOG(8, name) << "DEVICE_RS232: The recv thread wait done";
    m_link.ClosePort();
    m_open = false;
    return true;
}

void POS_RS232Device::Run()
{
    const char *name = "POS_RS232Device::Run";
    m_link.SetDTR(true);
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Starting sender thread";
    travek_proto::ModemMachine &modem = m_link.Modem();
    while (!StopRequested()) {
        int ms = 0;
        try {
            if (!m_link.ModemMode()) {
                ms = SenderTurn(m_link);
            } else if (modem.state == travek_proto::ModemMachine::MODEM_STATE_CONNECTED) {
                if (!modem.CheckConnected())
                    ms = SenderTurn(m_link);
            } else {
                modem.Step();
            }
        } catch (const std::exception &e) {
            RS_DEV_LOG(4, name) << "DEVICE_RS232: Unexpected error: " << e.what();
            ms = 100;
        }
        if (ms > 0)
            SleepUnlessStopped(ms);
    }
    RS_DEV_LOG(8, name) << "DEVICE_RS232: Device sender thread finished";
}

} // namespace travek_cash

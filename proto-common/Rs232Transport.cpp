/*
 * Keeps a serial transport's parameters, opens and closes its port, and supplies the body of the
 * sender thread. SetParam stores the texts under one mutex; Open parses a copy of the settings
 * text, opens the link and then starts the threads. RunSender chooses on each pass between a
 * protocol turn and a modem step. Close depends on that loop still running for a modem hang-up,
 * and only afterwards stops the sender, then the receiver, and closes the port.
 */
#include "Rs232Transport.h"

#include "CxxSerialPort.h"
#include "DebugSink.h"
#include "LightThread.h"
#include "ProtocolEngine.h"
#include "SerialSettings.h"
#include "TransportThreads.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

namespace travek_proto {

namespace {
constexpr size_t kMaxParamText = 255;
}

#define RS_DEV_LOG(level, name) TRAVEK_DEBUG(m_engine.Debug(), m_policy.profile.channel, (level), (name))

// The policy parameter is moved from first, so the link and the settings read the member m_policy;
// this needs m_policy declared before both in the class. The two lambdas hold a reference to the
// sender, which must outlive the link. A null port selects CxxSerialPort.
Rs232Transport::Rs232Transport(ProtocolEngine &engine, LightThread &sender, TransportPolicy policy,
                               std::unique_ptr<ISerialPort> port)
    : m_engine(engine), m_sender(sender), m_policy(std::move(policy)),
      m_link(engine, [&sender] { return sender.StopRequested(); },
             [&sender](int ms) { sender.SleepUnlessStopped(ms); },
             port ? std::move(port) : std::make_unique<CxxSerialPort>(), m_policy.profile),
      m_settings(m_policy.serialSettings)
{
}

Rs232Transport::~Rs232Transport() = default;

// An empty result means the identifier is not handled here, and TransportDevice then offers it to
// the engine. A new settings text waits for the next Open, while the send timeout and the modem
// mode go to the link at once.
std::optional<uint32_t> Rs232Transport::SetParam(uint32_t id, void *value)
{
    const TransportProfile &p = m_policy.profile;
    const char *name = p.paramName;
    switch (id) {
    case kParamSerialSettings:
    case kParamModemInit:
    case kParamModemDial: {
        if (!value)
            return kParamMissingValue;
        const char *text = static_cast<const char *>(value);
        // The count leaves out the terminator: 255 characters pass, 256 are refused and the stored
        // text stays as it was.
        if (std::strlen(text) > kMaxParamText)
            return kParamBadIdentifier;
        std::lock_guard<std::mutex> lock(m_textMutex);
        if (id == kParamSerialSettings) {
            RS_DEV_LOG(8, name) << p.logPrefix << "Setting parameters to: " << text;
            m_settings = text;
        } else if (id == kParamModemInit) {
            RS_DEV_LOG(8, name) << p.logPrefix << "Setting init modem parameters to: " << text;
            // GetParam returns the converted text, not the caller's: "atz" reads back as "ATZ".
            // The serial settings text keeps its case.
            m_init = UpperCase(text);
        } else {
            RS_DEV_LOG(8, name) << p.logPrefix << "Setting dial modem parameters to: " << text;
            m_dial = UpperCase(text);
        }
        return kParamOk;
    }
    case kParamSendTimeout: {
        if (!value)
            return kParamMissingValue;
        const int32_t seconds = *static_cast<const int32_t *>(value);
        RS_DEV_LOG(8, name) << p.logPrefix << "Setting frame send timeout: " << seconds;
        m_link.SetSendTimeout(seconds);
        return kParamOk;
    }
    case kParamModemMode: {
        if (!value)
            return kParamMissingValue;
        // One byte is read, and any nonzero value turns the mode on.
        const bool on = *static_cast<const uint8_t *>(value) != 0;
        RS_DEV_LOG(8, name) << p.logPrefix << "Setting modem mode to: " << (on ? "YES" : "NO");
        m_link.SetModemMode(on);
        return kParamOk;
    }
    case kParamMaxSentFrames:
        return SetMaxSentFrames(m_policy, m_engine.Debug(), value);
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> Rs232Transport::GetParam(uint32_t id, void *value)
{
    switch (id) {
    case kParamSerialSettings:
    case kParamModemInit:
    case kParamModemDial: {
        if (!value)
            return kParamMissingValue;
        std::lock_guard<std::mutex> lock(m_textMutex);
        const std::string &text = id == kParamSerialSettings ? m_settings : id == kParamModemInit ? m_init : m_dial;
        // The extra byte is the terminator, so a text that was not set still writes one byte.
        std::memcpy(value, text.c_str(), text.size() + 1);
        return kParamOk;
    }
    case kParamModemMode:
        if (!value)
            return kParamMissingValue;
        *static_cast<uint8_t *>(value) = m_link.ModemMode() ? 1 : 0;
        return kParamOk;
    // The answer is the return code itself; value is not touched and may be null.
    case kParamPortState:
        return m_link.PortOpen() ? kParamOk : kParamPortNotOpen;
    default:
        return std::nullopt;
    }
}

bool Rs232Transport::Open()
{
    const TransportProfile &p = m_policy.profile;
    const char *name = p.openName;
    RS_DEV_LOG(8, name) << p.logPrefix << "Starting device";
    RS_DEV_LOG(8, name) << p.logPrefix << "Openning communication port";
    std::string settings;
    {
        // The lock covers just the copy, so parsing and opening the port do not hold up parameter
        // calls from another thread.
        std::lock_guard<std::mutex> lock(m_textMutex);
        settings = m_settings;
    }
    const auto parsed = ParseSerialSettings(settings, m_link.ModemMode());
    if (parsed.error) {
        static const char *texts[] = {"Error - inavid databits: ", "Error - inavid parity: ",
                                      "Error - inavid stopbits: ", "Error - inavid handshake: "};
        // The parser's errors run from 15 to 18 and index the texts in that order: 17 - 15 = 2
        // picks the stop bits text. A new parser error needs an entry here.
        RS_DEV_LOG(8, name) << p.logPrefix << texts[parsed.error - 15] << parsed.badField;
        m_engine.SetError(parsed.error);
        return false;
    }
    const uint32_t rc = m_link.Open(parsed.settings);
    if (rc != 0) {
        m_engine.SetError(rc);
        return false;
    }
    if (!StartTransportThreads(
            m_engine, m_sender, [this] { m_link.StartReceiver(); }, [this] { m_link.Modem().Wake(); },
            [this] { m_link.ClosePort(); }))
        return false;
    // Set only once the threads have started; until then IsOpen stays false, and TransportDevice
    // skips Close in its destructor.
    m_open = true;
    return true;
}

bool Rs232Transport::Close()
{
    const TransportProfile &p = m_policy.profile;
    const char *name = p.closeName;
    ModemMachine &modem = m_link.Modem();
    // The hang-up runs before the stop flag is set, so it is not cut short.
    // Without modem mode nobody would perform it: no wait then.
    if (m_link.ModemMode() && modem.state == ModemMachine::MODEM_STATE_CONNECTED) {
        modem.hangupRequest = true;
        const auto start = std::chrono::steady_clock::now();
        // The sender thread does the hanging up while this thread polls every 20 ms. After
        // closeWaitMs without a final state the close goes on regardless.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(modem.timings.closeWaitMs)) {
            const int s = modem.state;
            if (s == ModemMachine::MODEM_STATE_DISCONN || s == ModemMachine::MODEM_STATE_ERROR)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    RS_DEV_LOG(8, name) << p.logPrefix << "Signalling the sender thread";
    // The stop flag is set before the wake, so a sender roused from a modem wait finds it at the
    // next loop check.
    m_sender.RequestStop();
    modem.Wake();
    m_sender.Join();
    RS_DEV_LOG(8, name) << p.logPrefix << "The sender thread wait done";
    RS_DEV_LOG(8, name) << p.logPrefix << "Signalling the receiver thread";
    // The receiver is stopped after the sender has been joined, and the port is closed last, when
    // neither should still be using it.
    m_link.StopReceiver();
    RS_DEV_LOG(8, name) << p.logPrefix << "The recv thread wait done";
    m_link.ClosePort();
    m_open = false;
    return true;
}

void Rs232Transport::RunSender()
{
    const TransportProfile &p = m_policy.profile;
    const char *name = p.runName;
    m_link.SetDTR(true);
    RS_DEV_LOG(8, name) << p.logPrefix << "Starting sender thread";
    ModemMachine &modem = m_link.Modem();
    while (!m_sender.StopRequested()) {
        int ms = 0;
        try {
            // The mode is read on every pass, so a change through SetParam takes effect without
            // restarting the thread.
            if (!m_link.ModemMode()) {
                ms = m_engine.SenderTurn(m_link);
            } else if (modem.state == ModemMachine::MODEM_STATE_CONNECTED) {
                // A true result skips the protocol turn; the next pass reads the modem state
                // again.
                if (!modem.CheckConnected())
                    ms = m_engine.SenderTurn(m_link);
            } else {
                modem.Step();
            }
        } catch (const std::exception &e) {
            // Catching here keeps one failed turn from ending the thread; the 100 ms pause keeps a
            // repeating failure from spinning.
            RS_DEV_LOG(4, name) << p.logPrefix << "Unexpected error: " << e.what();
            ms = 100;
        }
        if (ms > 0)
            m_sender.SleepUnlessStopped(ms);
    }
    RS_DEV_LOG(8, name) << p.logPrefix << "Device sender thread finished";
}

} // namespace travek_proto

/*
 * Runs a device over TCP by tying together an EtherLink, the sender thread and the engine.
 * Parameters are handed to the link, Open connects and then starts the threads, and RunSender
 * repeats the engine's sender turn until a stop is requested. The link reads its stop condition
 * from the sender thread, so one request ends both the loop here and a Send in progress.
 */
#include "EtherTransport.h"

#include "DebugSink.h"
#include "LightThread.h"
#include "ProtocolEngine.h"
#include "SocketErrors.h"
#include "TransportThreads.h"

#include <cstdlib>
#include <exception>

namespace travek_proto {

#define ETHER_LOG(level, name) TRAVEK_DEBUG(m_engine.Debug(), m_policy.profile.channel, (level), (name))

// The link's callback holds a reference to sender, so that thread object must outlive this one.
EtherTransport::EtherTransport(ProtocolEngine &engine, LightThread &sender, TransportPolicy policy)
    : m_engine(engine), m_sender(sender), m_policy(std::move(policy)),
      m_link(engine, [&sender] { return sender.StopRequested(); }, m_policy.profile)
{
}

EtherTransport::~EtherTransport() = default;

// An empty optional means the id is not handled here, which differs from an error code. The
// time-out is read through an int32_t pointer, whereas address and port are zero-terminated text.
std::optional<uint32_t> EtherTransport::SetParam(uint32_t id, void *value)
{
    const TransportProfile &p = m_policy.profile;
    switch (id) {
    case kParamSendTimeout: {
        if (!value)
            return kParamMissingValue;
        const int32_t seconds = *static_cast<const int32_t *>(value);
        ETHER_LOG(8, p.paramName) << p.logPrefix << "Setting frame send timeout: " << seconds;
        m_link.SetSendTimeout(seconds);
        return kParamOk;
    }
    case kParamAddress: {
        if (!value)
            return kParamMissingValue;
        const char *text = static_cast<const char *>(value);
        ETHER_LOG(8, p.paramName) << p.logPrefix << "Setting IP to: " << text;
        m_link.SetAddress(text);
        return kParamOk;
    }
    case kParamPort: {
        if (!value)
            return kParamMissingValue;
        const char *text = static_cast<const char *>(value);
        ETHER_LOG(8, p.paramName) << p.logPrefix << "Setting PORT to: " << text;
        m_link.SetPort(std::atoi(text));
        return kParamOk;
    }
    case kParamMaxSentFrames:
        return SetMaxSentFrames(m_policy, m_engine.Debug(), value);
    default:
        return std::nullopt;
    }
}

bool EtherTransport::Open()
{
    const TransportProfile &p = m_policy.profile;
    ETHER_LOG(8, p.openName) << p.logPrefix << "Starting device";
    if (!m_link.Open()) {
        // The link has already stored the raw socket number in the engine; this replaces it with
        // the translated code.
        m_engine.SetError(TranslateSocketError(m_link.LastError()));
        return false;
    }
    // The last callback drops the connection, for undoing the open when the threads cannot be
    // started.
    if (!StartTransportThreads(
            m_engine, m_sender, [this] { m_link.StartReceiver(); }, [] {}, [this] { m_link.Drop(); }))
        return false;
    m_open = true;
    return true;
}

bool EtherTransport::Close()
{
    const TransportProfile &p = m_policy.profile;
    ETHER_LOG(8, p.closeName) << p.logPrefix << "Signalling the sender thread";
    ETHER_LOG(8, p.closeName) << p.logPrefix << "Signalling the receiver thread";
    // Both stops come before the first join: the sender's flag must be set when the link's
    // shutdown wakes a Send, or it would reopen the connection. The connection is dropped only
    // after both threads have ended.
    m_sender.RequestStop();
    m_link.RequestStop();
    m_sender.Join();
    ETHER_LOG(8, p.closeName) << p.logPrefix << "The sender thread wait done";
    m_link.JoinReceiver();
    ETHER_LOG(8, p.closeName) << p.logPrefix << "The recv thread wait done";
    m_link.Drop();
    m_open = false;
    return true;
}

void EtherTransport::RunSender()
{
    const TransportProfile &p = m_policy.profile;
    ETHER_LOG(8, p.runName) << p.logPrefix << "Starting sender thread";
    while (!m_sender.StopRequested()) {
        // Stays 100 when the turn throws, so a repeating error does not become a busy loop. A turn
        // that returns 0 is followed by the next one at once.
        int ms = 100;
        try {
            ms = m_engine.SenderTurn(m_link);
        } catch (const std::exception &e) {
            ETHER_LOG(4, p.runName) << p.logPrefix << "Unexpected error: " << e.what();
        }
        if (ms > 0)
            m_sender.SleepUnlessStopped(ms);
    }
    ETHER_LOG(8, p.runName) << p.logPrefix << "Device sender thread finished";
}

} // namespace travek_proto

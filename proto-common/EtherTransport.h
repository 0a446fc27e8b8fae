#pragma once

#include "EtherLink.h"
#include "TransportPolicy.h"

#include <cstdint>
#include <optional>

namespace travek_proto {

class LightThread;
class ProtocolEngine;

// What a TCP device class of either protocol library does besides being an
// engine: its parameters, the open and close sequences and the body of its
// sender thread. The device class is the sender thread and delegates here;
// it closes the transport in its destructor, while the engine still exists.
class EtherTransport
{
public:
    EtherTransport(ProtocolEngine &engine, LightThread &sender, TransportPolicy policy);
    ~EtherTransport();
    EtherTransport(const EtherTransport &) = delete;
    EtherTransport &operator=(const EtherTransport &) = delete;

    // The transport's identifiers; none for the others.
    std::optional<uint32_t> SetParam(uint32_t id, void *value);
    // Connects and starts the threads; false with the translated socket
    // error (or 1) set on the engine.
    bool Open();
    bool Close();
    bool IsOpen() const { return m_open; }
    // The sender thread's loop, run by the device's Run().
    void RunSender();

    EtherLink &Link() { return m_link; }

private:
    ProtocolEngine &m_engine;
    LightThread &m_sender;
    TransportPolicy m_policy;
    EtherLink m_link;
    bool m_open = false;
};

} // namespace travek_proto

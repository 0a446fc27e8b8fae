#pragma once

#include "ISerialPort.h"
#include "Rs232Link.h"
#include "TransportPolicy.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace travek_proto {

class LightThread;
class ProtocolEngine;

// What a serial device class of either protocol library does besides being
// an engine: its parameters (texts of at most 255 bytes, so a 256-byte
// buffer always holds what GetParam writes), the open and close sequences
// with the modem hang-up, and the body of its sender thread with the modem
// steps. The device class is the sender thread and delegates here; it closes
// the transport in its destructor, while the engine still exists.
class Rs232Transport
{
public:
    Rs232Transport(ProtocolEngine &engine, LightThread &sender, TransportPolicy policy,
                   std::unique_ptr<ISerialPort> port);
    ~Rs232Transport();
    Rs232Transport(const Rs232Transport &) = delete;
    Rs232Transport &operator=(const Rs232Transport &) = delete;

    // The transport's identifiers; none for the others.
    std::optional<uint32_t> SetParam(uint32_t id, void *value);
    std::optional<uint32_t> GetParam(uint32_t id, void *value);
    // Opens the port and starts the threads; false with the error set on the engine.
    bool Open();
    bool Close();
    bool IsOpen() const { return m_open; }
    // The sender thread's loop, run by the device's Run().
    void RunSender();

    Rs232Link &Link() { return m_link; }
    ModemMachine &Modem() { return m_link.Modem(); }

private:
    ProtocolEngine &m_engine;
    LightThread &m_sender;
    TransportPolicy m_policy;
    Rs232Link m_link;
    std::mutex m_textMutex;
    std::string m_settings;
    std::string m_init;
    std::string m_dial;
    bool m_open = false;
};

} // namespace travek_proto

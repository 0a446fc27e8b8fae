#pragma once

#include "ByteLink.h"
#include "ISerialPort.h"
#include "LightThread.h"
#include "ModemMachine.h"
#include "SerialSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace travek_proto {

class ProtocolEngine;

// A serial line to a device: the port, the receiver thread, buffer and line
// writes, and the modem line path.
class Rs232Link : public ByteLink
{
public:
    Rs232Link(ProtocolEngine &engine, std::function<bool()> senderStop, std::function<void(int)> senderSleep,
              std::unique_ptr<ISerialPort> port, TransportProfile profile = TransportProfile::Rs232());
    ~Rs232Link() override;

    // Configures and opens the port; 0, or 11 (configuration) or 5 (open).
    uint32_t Open(const SerialSettings &settings);
    void StartReceiver();
    void StopReceiver();
    void ClosePort();
    bool PortOpen() const;

    uint32_t SendBuffer(const uint8_t *bytes, size_t count);
    uint32_t SendLine(const std::string &text);
    void SetDTR(bool level);
    // The carrier; true when it cannot be read (a pseudo-terminal), which
    // leads a hang-up to the escape sequence.
    bool CarrierPresent();
    void ClearReceiveBuffer();

    void SetSendTimeout(int seconds) { m_sendTimeout.store(seconds); }
    int SendTimeout() const { return m_sendTimeout.load(); }
    void SetModemMode(bool on) { m_modemMode.store(on); }
    bool ModemMode() const { return m_modemMode.load(); }
    ModemMachine &Modem() { return m_modem; }
    ISerialPort &Port() { return *m_port; }

    // The modem line path: lines before the connection stands.
    void ProcessModemBytes(const uint8_t *bytes, size_t count);
    uint64_t ModemBytesDropped() const { return m_modemDropped.load(); }

    SendResult Send(const uint8_t *bytes, size_t count) override;
    bool StopRequested() const override { return m_senderStop(); }
    const TransportProfile &Profile() const override { return m_profile; }

private:
    friend class ModemMachine;

    class Receiver : public LightThread
    {
    public:
        explicit Receiver(Rs232Link &link) : m_link(link) {}
        ~Receiver() override { Join(); }

    protected:
        void Run() override { m_link.receiveLoop(*this); }

    private:
        Rs232Link &m_link;
    };

    void receiveLoop(Receiver &self);

    ProtocolEngine &m_engine;
    std::function<bool()> m_senderStop;
    std::function<void(int)> m_senderSleep;
    TransportProfile m_profile;
    std::unique_ptr<ISerialPort> m_port;
    std::atomic<int> m_sendTimeout{10};
    std::atomic<bool> m_modemMode{false};
    std::atomic<bool> m_dsrGating{false};
    std::atomic<uint64_t> m_modemDropped{0};
    ModemMachine m_modem;
    Receiver m_receiver;
};

} // namespace travek_proto

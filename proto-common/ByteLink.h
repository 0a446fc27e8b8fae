#pragma once

#include <cstddef>
#include <cstdint>

namespace travek_proto {

// How a transport's sender loop paces itself and names itself in the log.
struct TransportProfile
{
    int idleSleepMs = 25;        // nothing posted
    int statusSleepMs = 150;     // after inserting a status query
    int inFlightSleepMs = 50;    // frames-in-flight limit reached
    const char *logPrefix = "DEVICE_Ether: ";
    const char *upperPrefix = "DEVICE_ETHER: ";
    const char *emptyFrameText = "Tried to send 0 bytes length frame.";
    const char *runName = "POS_EtherDevice::Run";
    const char *sendName = "POS_EtherDevice::SendFrame";
    const char *openName = "POS_EtherDevice::DeviceRealOpen";
    const char *closeName = "POS_EtherDevice::DeviceRealClose";
    const char *reopenName = "POS_EtherDevice::Reopen";
    const char *paramName = "POS_EtherDevice::SetDeviceParam";
    const char *recvName = "EtherRecvThread::Run";
    const char *recvStartName = "EtherRecvThread::EtherRecvThread";
    uint32_t channel = 0x4000;
    bool setsBusyFlags = true;   // long-command and ready flags around a send

    static TransportProfile Tcp();
    static TransportProfile Rs232();
    // The printer library's: it has no busy state and polls its queue every 25 ms.
    static TransportProfile PrinterTcp();
    static TransportProfile PrinterRs232();
};

inline TransportProfile TransportProfile::Tcp()
{
    return TransportProfile();
}

inline TransportProfile TransportProfile::Rs232()
{
    TransportProfile p;
    p.idleSleepMs = 50;
    p.statusSleepMs = 250;
    p.inFlightSleepMs = 50;
    p.logPrefix = "DEVICE_RS232: ";
    p.upperPrefix = "DEVICE_RS232: ";
    p.emptyFrameText = "Tried to send 0 bytes length buffer.";
    p.runName = "POS_RS232Device::Run";
    p.sendName = "POS_RS232Device::SendBuffer";
    p.openName = "POS_RS232Device::DeviceRealOpen";
    p.closeName = "POS_RS232Device::DeviceRealClose";
    p.reopenName = "POS_RS232Device::DeviceRealOpen";
    p.paramName = "POS_RS232Device::SetDeviceParam";
    p.recvName = "RS232RecvThread::Run";
    p.recvStartName = "RS232RecvThread::RS232RecvThread";
    p.channel = 0x2000;
    p.setsBusyFlags = false;
    return p;
}

inline TransportProfile TransportProfile::PrinterTcp()
{
    TransportProfile p;
    p.idleSleepMs = 25;
    p.inFlightSleepMs = 50;
    p.setsBusyFlags = false;
    return p;
}

inline TransportProfile TransportProfile::PrinterRs232()
{
    TransportProfile p = Rs232();
    p.idleSleepMs = 25;
    p.inFlightSleepMs = 50;
    return p;
}

// What a transport offers an engine's sender turn.
class ByteLink
{
public:
    enum class Outcome {
        Sent,     // the whole frame was written
        NotSent,  // nothing written and nothing failed (stopping, or a reopen the next turn retries)
        Failed    // the frame failed with the code
    };
    struct SendResult
    {
        Outcome outcome;
        uint32_t code;
    };

    virtual ~ByteLink() = default;
    virtual SendResult Send(const uint8_t *bytes, size_t count) = 0;
    virtual bool StopRequested() const = 0;
    virtual const TransportProfile &Profile() const = 0;
};

} // namespace travek_proto

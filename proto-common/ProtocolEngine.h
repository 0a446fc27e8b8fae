#pragma once

#include <cstddef>
#include <cstdint>

namespace travek_proto {

class ByteLink;
class DebugSink;
class ReceiveBuffer;

// What a transport needs of a protocol engine. Each library writes its own
// sender turn, because the sending rules differ between the protocols.
class ProtocolEngine
{
public:
    virtual ~ProtocolEngine() = default;
    virtual void ProcessRecvBytes(const uint8_t *bytes, size_t count) = 0;
    // One turn of the sender loop; returns the milliseconds to sleep.
    virtual int SenderTurn(ByteLink &link) = 0;
    virtual ReceiveBuffer &RecvBuffer() = 0;
    virtual DebugSink &Debug() = 0;
    virtual void SetError(uint32_t code) = 0;
    // Transports count what they wrote, each byte once.
    virtual void AddSent(uint32_t frames, uint64_t bytes) = 0;
};

} // namespace travek_proto

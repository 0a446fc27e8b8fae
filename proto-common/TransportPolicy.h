#pragma once

#include "ByteLink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace travek_proto {

// Parameter identifiers a transport may own, and the answers of its
// parameter calls (the same numbers in both protocol libraries).
constexpr uint32_t kParamSerialSettings = 0x20001;
constexpr uint32_t kParamSendTimeout = 0x20004;
constexpr uint32_t kParamAddress = 0x20005;
constexpr uint32_t kParamPort = 0x20006;
constexpr uint32_t kParamModemMode = 0x2000B;
constexpr uint32_t kParamModemInit = 0x2000C;
constexpr uint32_t kParamModemDial = 0x2000D;
constexpr uint32_t kParamPortState = 0x2000E;
constexpr uint32_t kParamMaxSentFrames = 0x2000F;

constexpr uint32_t kParamOk = 0;
constexpr uint32_t kParamPortNotOpen = 8;
constexpr uint32_t kParamBadIdentifier = 65794;
constexpr uint32_t kParamMissingValue = 65795;

// What one protocol library asks of a transport helper beyond the shared
// behaviour: its log texts and pacing, and which identifiers it owns.
struct TransportPolicy
{
    TransportProfile profile;
    // When set, the transport takes the maximum of sent frames (0x2000F,
    // a 32-bit value) and hands it here; otherwise the identifier is the
    // engine's.
    std::function<void(int32_t)> maxSentFrames;
    // Serial settings until the caller sets its own.
    std::string serialSettings = "COM1,9600,8,N,1,H";
};

class DebugSink;

// 0x2000F when the policy gives it to the transport (logged on the
// transport's channel); none when it is the engine's.
std::optional<uint32_t> SetMaxSentFrames(const TransportPolicy &policy, DebugSink &debug, void *value);

} // namespace travek_proto

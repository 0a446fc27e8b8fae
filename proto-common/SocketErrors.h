#pragma once

#include <cstdint>

namespace travek_proto {

// The transports store socket failures as the Windows sockets error numbers
// the protocol was specified with (so a raw errno never collides with a
// library code), and translate them into library codes 48-64 or 5.
constexpr uint32_t WSA_WOULDBLOCK = 10035;
constexpr uint32_t WSA_ADDRNOTAVAIL = 10049;
constexpr uint32_t WSA_TIMEDOUT = 10060;

uint32_t SocketErrorFromErrno(int err);
uint32_t SocketErrorFromResolver(int eaiCode);
uint32_t TranslateSocketError(uint32_t socketError);

} // namespace travek_proto

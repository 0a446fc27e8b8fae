#pragma once

#include <cstdint>

namespace travek_proto {

// The family code of an operating-system version (platform, major, minor,
// low 16 bits of the build): 1-99 the 9x family, 101-199 the NT family, 0 when
// unknown. Linux has no such version, so the form without arguments gives 0.
int OsFamilyCode(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build);
int OsFamilyCode();

} // namespace travek_proto

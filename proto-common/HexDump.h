#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace travek_proto {

enum class DumpStyle { Received, Sent, Plain };

// Rows of 16 bytes, each started by a newline, the style's prefix ("$$I ",
// "$$O " or four spaces) and the offset as four lowercase hex digits.
std::string HexDump(const uint8_t *bytes, size_t count, DumpStyle style);

} // namespace travek_proto

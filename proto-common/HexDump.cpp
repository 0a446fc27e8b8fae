/*
 * Builds hex dump text for logs; zero bytes give an empty string, since a row opens only when a
 * byte needs it.
 */
#include "HexDump.h"

#include <cstdio>

namespace travek_proto {

std::string HexDump(const uint8_t *bytes, size_t count, DumpStyle style)
{
    const char *prefix = style == DumpStyle::Received ? "$$I " : style == DumpStyle::Sent ? "$$O " : "    ";
    std::string out;
    // Three characters per byte, ten per row: newline, prefix, offset and space.
    out.reserve(count * 3 + (count / 16 + 1) * 10);
    char buf[32];
    for (size_t i = 0; i < count; ++i) {
        if (i % 16 == 0) {
            out += '\n';
            out += prefix;
            std::snprintf(buf, sizeof buf, "%04zx ", i);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%02x ", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace travek_proto

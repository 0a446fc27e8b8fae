// Decodes arbitrary datagrams as FSP replies and checks the verdict against
// libfsplib's reader; reads big-endian numbers at fuzzed offsets.
#include "FSPPacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <fsplib.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const int count = int(size);
    FSPPacket mine;
    const int rc = mine.fromBytes(reinterpret_cast<const char *>(data), count);
    if (rc != 0 && rc != 1 && rc != 2)
        abort();

    FSP_PKT lib;
    memset(&lib, 0, sizeof lib);
    const bool libAccepts = fsp_pkt_read(&lib, data, size) >= 0;
    // The one documented difference: a data length beyond the payload, which libfsplib takes.
    const bool longerData = size >= 12 && size <= 1036 && ((data[6] << 8) | data[7]) > count - 12;
    if ((rc == 0) != (libAccepts && !longerData))
        abort();
    if (rc == 0) {
        if (mine.command != lib.cmd || mine.key != lib.key || mine.sequence != lib.seq || mine.position != lib.pos
            || mine.dataLength != lib.len || mine.extraLength != lib.xlen
            || memcmp(mine.buffer.constData(), lib.buf, size_t(mine.buffer.size())) != 0)
            abort();
    }
    // Offsets from the input's first bytes, negative ones included.
    for (size_t i = 0; i + 4 <= size && i < 16; i += 4) {
        int32_t offset;
        memcpy(&offset, data + i, 4);
        const uint32_t v = mine.readU32(offset);
        if ((offset < 0 || offset > mine.buffer.size() - 4) && v != 0)
            abort();
    }
    return 0;
}

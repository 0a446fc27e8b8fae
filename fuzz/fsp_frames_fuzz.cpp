// Feeds arbitrary device bytes through the FSP library's frame extractors and
// decoders in reads of fuzzed sizes, as the TCP exchange does. Byte 0 picks
// the frame kind, byte 1 the read size.
#include "DeviceFrame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int variant = data[0] & 1;
    const size_t step = size_t(data[1]) * 7 + 1;
    const auto extract = variant ? extractCashFrame : extractTextFrame;
    QByteArray buffer;
    for (size_t at = 2; at < size; at += step) {
        buffer.append(reinterpret_cast<const char *>(data + at), int(std::min(step, size - at)));
        for (QByteArray frame = extract(buffer); !frame.isEmpty(); frame = extract(buffer)) {
            DeviceFrame f(variant);
            const int rc = f.decode(frame);
            if (rc != 0 && rc != 2 && rc != 3 && rc != 6)
                abort();
            for (const DeviceFrameField &field : f.replyFields())
                if (field.name.size() + field.value.size() > frame.size() * 2 + 32)
                    abort();
        }
        if (buffer.size() > r7fsp::MaxNoise + int(step))
            abort();
    }
    return 0;
}

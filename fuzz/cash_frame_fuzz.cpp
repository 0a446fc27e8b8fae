// Feeds arbitrary device bytes through the cash frame cutter and parser.
// Byte 0 picks the scrambling method and key, byte 1 the chunk size.
#include "CashFrame.h"
#include "POS_Request.h"
#include "ReceiveBuffer.h"

#include <cstdint>
#include <cstdlib>

using namespace travek_cash;

namespace {

void touchValues(const POS_Request &r)
{
    for (const POS_Value &v : r.replies) {
        (void)v.GetText(',');
        (void)v.GetByte();
        (void)v.GetWord();
        (void)v.GetLong();
        (void)v.Serialize();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    Scrambling s;
    // Remainder and key bits come from the same byte. For 0x0D the method is 13 % 3 = 1 and the
    // key length is (13 >> 2) % 4 = 3, giving the key A5 CA EF.
    s.method = static_cast<uint16_t>(data[0] % 3);
    const uint8_t keyLen = static_cast<uint8_t>((data[0] >> 2) % 4);
    for (uint8_t i = 0; i < keyLen; ++i)
        s.key.push_back(static_cast<uint8_t>(0xA5 + 37 * i));
    // Adding 1 keeps the step between 1 and 256, so the loop below always advances.
    const size_t chunk = 1 + data[1];
    data += 2;
    size -= 2;

    travek_proto::ReceiveBuffer buffer;
    for (size_t off = 0; off < size; off += chunk) {
        const size_t n = size - off < chunk ? size - off : chunk;
        buffer.Append(data + off, n);
        // One append can complete several frames, and a cut can change the buffer without yielding
        // one, so the exit depends on changed and not on frame.
        for (;;) {
            CutResult cut = ExtractFrame(buffer);
            if (cut.frame) {
                POS_Request reply;
                ParseFrame(reply, cut.frame->data(), cut.frame->size(), s);
                touchValues(reply);
            }
            if (!cut.changed)
                break;
        }
        // Checked only once the cutter has nothing more to take, so the limit applies to what
        // stays pending.
        if (buffer.Size() > kMaxPendingFrame)
            std::abort();
    }
    POS_Request whole;
    ParseFrame(whole, data, size, s);
    touchValues(whole);
    return 0;
}

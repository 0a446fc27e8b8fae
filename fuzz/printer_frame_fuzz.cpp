// Bytes from a printer in pieces the input chooses: byte 0 sets the piece
// size, the rest is the stream. The receive buffer stays within its bound,
// the reader answers only 0, 2, 3 or 6, and line extraction takes any bytes.
#include "PrinterFrame.h"
#include "ReceiveBuffer.h"

#include <cstdlib>

using namespace travek_printer;

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    const uint8_t *stream = data + 1;
    const size_t n = size - 1;
    travek_proto::ReceiveBuffer frames, lines;
    size_t dropped = 0, cut = 0;
    for (size_t off = 0; off < n; off += piece) {
        const size_t len = std::min(piece, n - off);
        frames.Append(stream + off, len);
        for (;;) {
            TextCut c = ExtractTextFrame(frames);
            dropped += c.dropped;
            if (c.frame) {
                ++cut;
                check(c.frame->size() >= 2 && c.frame->front() == TEXT_STX && c.frame->back() == TEXT_ETX);
                TextReply reply;
                const int rc = ReadTextFrame(c.frame->data(), c.frame->size(), reply);
                check(rc == TEXT_READ_OK || rc == TEXT_READ_SHORT || rc == TEXT_READ_FIELD || rc == TEXT_READ_CRC);
                if (rc == TEXT_READ_OK)
                    for (const auto &v : reply.values)
                        check(v.first.size() == 2 || v.first == "!error");
            }
            if (!c.again)
                break;
        }
        check(frames.Size() <= kMaxTextFrame);
        lines.Append(stream + off, len);
        while (lines.ExtractLine()) {
        }
    }
    check(dropped + frames.Size() <= n);
    (void)cut;
    return 0;
}

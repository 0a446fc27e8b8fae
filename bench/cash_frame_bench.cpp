// Cash frames: building and parsing a reply-sized frame, and cutting a
// maximal frame that arrives in 16-byte chunks.
#include "CashFrame.h"
#include "POS_Request.h"
#include "ReceiveBuffer.h"

#include <benchmark/benchmark.h>

using namespace travek_cash;

static void BM_BuildAndParse(benchmark::State &state)
{
    POS_Request req;
    req.token = 0x123;
    req.command = 501;
    POS_Value v;
    v.SetByte(1);
    req.params.push_back(v);
    v.SetWord(2);
    req.params.push_back(v);
    v.SetLong(3);
    req.params.push_back(v);
    v.SetText("X");
    req.params.push_back(v);
    // One Scrambling object serves both directions, so the parser works with the same settings as
    // the builder.
    Scrambling s;
    for (auto _ : state) {
        const auto frame = BuildFrame(req, s);
        POS_Request reply;
        benchmark::DoNotOptimize(ParseFrame(reply, frame.data(), frame.size(), s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndParse);

static void BM_CutLargestFrameIn16ByteChunks(benchmark::State &state)
{
    // A frame whose every byte after the start is a stuffed DLE pair,
    // 131 070 bytes in all.
    std::vector<uint8_t> frame{0x10, 0x02};
    // Stops two bytes short to leave room for the closing 10 03. With the size given above that
    // makes 131066 filler bytes, or 65533 pairs; an odd count would let the last filler byte pair
    // with the closing 10.
    while (frame.size() < kMaxPendingFrame - 2)
        frame.push_back(0x10);
    frame.push_back(0x10);
    frame.push_back(0x03);
    for (auto _ : state) {
        travek_proto::ReceiveBuffer buffer;
        size_t frames = 0;
        for (size_t off = 0; off < frame.size(); off += 16) {
            const size_t n = std::min<size_t>(16, frame.size() - off);
            buffer.Append(frame.data() + off, n);
            // Repeats until a call changes nothing, so whatever a chunk made ready is taken before
            // the next one is appended. The last of the 8192 chunks has only 14 bytes.
            for (;;) {
                CutResult cut = ExtractFrame(buffer);
                frames += cut.frame ? 1 : 0;
                if (!cut.changed)
                    break;
            }
        }
        // Each pass must yield exactly one frame, otherwise the time is not that of cutting it.
        if (frames != 1)
            state.SkipWithError("frame not cut");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_CutLargestFrameIn16ByteChunks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Printer text frames: building a typical request and reading a typical
// reply, and cutting one frame of 1 KB, 16 KB and the largest a printer
// sends, arriving in 16-byte pieces. The floor beside the cut is appending
// the same pieces to the receive buffer without cutting: the cut's time per
// byte should stay flat as the frame grows, at a small multiple of it.
#include "POS_Request.h"
#include "PrinterFrame.h"
#include "ReceiveBuffer.h"

#include <benchmark/benchmark.h>

using namespace travek_printer;

static void BM_BuildRequestAndReadReply(benchmark::State &state)
{
    POS_Request req(nullptr, nullptr, nullptr, "prnline", 4711);
    req.params = {{"na", "Chleb razowy 500 g"}, {"vt", "A"}, {"pr", "4,99"}, {"il", "2"}};
    const std::vector<uint8_t> reply = BuildTextFrame("prnline", 4711, {{"ds", "0"}, {"qe", "0"}, {"nr", "000123"}});
    for (auto _ : state) {
        const std::vector<uint8_t> frame = req.Frame();
        benchmark::DoNotOptimize(frame.data());
        TextReply r;
        benchmark::DoNotOptimize(ReadTextFrame(reply.data(), reply.size(), r));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildRequestAndReadReply);

namespace {

std::vector<uint8_t> frameOf(size_t size)
{
    std::vector<uint8_t> frame = BuildTextFrame("r", 1, {{"dt", std::string(size - 17, 'x')}});
    return frame;
}

template <bool Cut>
void feedIn16BytePieces(benchmark::State &state)
{
    const std::vector<uint8_t> frame = frameOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        travek_proto::ReceiveBuffer buffer;
        size_t frames = 0;
        for (size_t off = 0; off < frame.size(); off += 16) {
            buffer.Append(frame.data() + off, std::min<size_t>(16, frame.size() - off));
            if (!Cut)
                continue;
            for (;;) {
                TextCut cut = ExtractTextFrame(buffer);
                frames += cut.frame ? 1 : 0;
                if (!cut.again)
                    break;
            }
        }
        if (Cut && frames != 1)
            state.SkipWithError("the frame was not cut");
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

} // namespace

static void BM_CutFrameIn16BytePieces(benchmark::State &state)
{
    feedIn16BytePieces<true>(state);
}
BENCHMARK(BM_CutFrameIn16BytePieces)->Arg(1024)->Arg(16 * 1024)->Arg(static_cast<int64_t>(kMaxTextFrame));

static void BM_AppendOnlyIn16BytePieces(benchmark::State &state)
{
    feedIn16BytePieces<false>(state);
}
BENCHMARK(BM_AppendOnlyIn16BytePieces)->Arg(1024)->Arg(16 * 1024)->Arg(static_cast<int64_t>(kMaxTextFrame));

BENCHMARK_MAIN();

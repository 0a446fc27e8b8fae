// PDF417: the encoder alone (segmentation to bitmap, Reed-Solomon included)
// and the engine at scale 1 and 4, by data length, columns and level.
#include "BarcodeBenchSupport.h"
#include "Pdf417Encoder.h"

namespace {

using namespace barcodebench;

// Reads four arguments by position, so a benchmark calling it must be registered with encoderArgs
// or engineArgs.
R7BarcodeEngineDescription pdf417(const benchmark::State &state)
{
    R7BarcodeEngineDescription d;
    d.kind = R7BarcodeEngineDescription::bcPDF417;
    d.data = receiptText(int(state.range(0)));
    d.columns = int(state.range(1));
    d.eccLevel = int(state.range(2));
    d.scale = state.range(3);
    d.rowHeight = 3;
    return d;
}

void encoderArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bytes", "columns", "level", "scale"});
    for (int bytes : {20, 100, 200, 1000}) {
        for (int columns : {5, 15}) {
            // Scale is held at 1, as the encoder is not given it: 4 x 2 x 2 = 16 rows against the
            // 32 of engineArgs.
            for (int level : {2, 5})
                b->Args({bytes, columns, level, 1});
        }
    }
}

void engineArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bytes", "columns", "level", "scale"});
    for (int bytes : {20, 100, 200, 1000}) {
        for (int columns : {5, 15}) {
            for (int level : {2, 5}) {
                b->Args({bytes, columns, level, 1});
                b->Args({bytes, columns, level, 4});
            }
        }
    }
}

void pdf417Encoder(benchmark::State &state)
{
    // Built before the loop, so that making the text is not timed.
    const R7BarcodeEngineDescription d = pdf417(state);
    // Declared outside the loop because the counters below read the last result.
    r7barcode::Pdf417Params p;
    for (auto _ : state) {
        p = r7barcode::pdf417Encoded(d.data.constData(), d.data.size(), r7barcode::kPdf417EngineOptions, d.columns,
                                     d.eccLevel);
        benchmark::DoNotOptimize(p.bits.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * d.data.size());
    state.counters["codewords"] = p.rows * p.columns;
    // PDF417 has 2^(level + 1) check codewords: 2 << 2 is 8 at level 2 and 2 << 5 is 64 at level
    // 5. The level comes from the encoder's result, not from the request.
    state.counters["check"] = 2 << p.errorLevel;
}
BENCHMARK(pdf417Encoder)->Apply(encoderArgs);

void pdf417Engine(benchmark::State &state)
{
    engineCall(state, pdf417(state), 72);
}
BENCHMARK(pdf417Engine)->Apply(engineArgs);

void pdf417Floor(benchmark::State &state)
{
    // Uses the same description and argument list as pdf417Engine, so the rows pair up.
    whiteImageFloor(state, pdf417(state), 72);
}
BENCHMARK(pdf417Floor)->Apply(engineArgs);

// A request whose image would leave the limit is refused before any drawing.
void pdf417RefusedScale255(benchmark::State &state)
{
    // Filled in by hand, since this benchmark is registered without arguments and pdf417() would
    // have none to read.
    R7BarcodeEngineDescription d;
    d.kind = R7BarcodeEngineDescription::bcPDF417;
    d.data = receiptText(20);
    d.columns = 5;
    d.eccLevel = 2;
    d.rowHeight = 3;
    d.scale = 255;
    engineCall(state, d, 72);
}
BENCHMARK(pdf417RefusedScale255);

} // namespace

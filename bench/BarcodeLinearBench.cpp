// Code 128 and EAN-13: the encoders alone, and the engine at module 1 and 4.
#include "BarcodeBenchSupport.h"
#include "Code128Encoder.h"
#include "Ean13Encoder.h"

namespace {

using namespace barcodebench;

// `length` counts UTF-8 bytes. The pattern is 70 bytes with three two-byte letters, so 100 bytes
// are 97 characters.
R7BarcodeEngineDescription code128(int length)
{
    R7BarcodeEngineDescription d;
    d.kind = R7BarcodeEngineDescription::bcCode128Sized;
    d.data = receiptText(length);
    return d;
}

void code128Encoder(benchmark::State &state)
{
    // Built before the loop, so the conversion from UTF-8 is not timed.
    const QString text = QString::fromUtf8(receiptText(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(r7barcode::code128Widths(text));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(code128Encoder)->Arg(10)->Arg(100);

// Size 72 draws 1-pixel modules, 150 2-pixel and 300 4-pixel ones (100
// characters at 4 pixels would pass the 4096-pixel limit).
void code128Engine(benchmark::State &state)
{
    engineCall(state, code128(int(state.range(0))), int(state.range(1)));
}
// Each pair is text length and image size.
BENCHMARK(code128Engine)->Args({10, 72})->Args({10, 300})->Args({100, 72})->Args({100, 150});

void code128Floor(benchmark::State &state)
{
    whiteImageFloor(state, code128(int(state.range(0))), int(state.range(1)));
}
// The same pairs as code128Engine, so each engine time has a floor of equal image size to set it
// against.
BENCHMARK(code128Floor)->Args({10, 72})->Args({10, 300})->Args({100, 72})->Args({100, 150});

// The same twelve digits as ean13Encoder uses, so the difference between the two is the engine's
// work around the encoder.
R7BarcodeEngineDescription ean13()
{
    R7BarcodeEngineDescription d;
    d.kind = R7BarcodeEngineDescription::bcEAN13;
    d.data = "590123412345";
    return d;
}

void ean13Encoder(benchmark::State &state)
{
    unsigned char modules[r7barcode::kEan13Modules];
    for (auto _ : state) {
        benchmark::DoNotOptimize(r7barcode::ean13Modules("590123412345", modules));
        // The return value alone does not show that the modules are used; the clobber makes the
        // compiler treat memory as read after each pass.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ean13Encoder);

void ean13Engine(benchmark::State &state)
{
    engineCall(state, ean13(), 72);
}
BENCHMARK(ean13Engine);

void ean13Floor(benchmark::State &state)
{
    whiteImageFloor(state, ean13(), 72);
}
BENCHMARK(ean13Floor);

} // namespace

// The per-record display helpers of the document renderer: barcode digits,
// quantities and the cash registers' date-time texts.
#include "R7Utils.h"
#include "TravekDateTime.h"

#include <benchmark/benchmark.h>

namespace {

void barcodeDigits(benchmark::State &state)
{
    // Decoded before the loop, so that the hex parsing stays out of the measured time.
    const QByteArray bytes = QByteArray::fromHex("6A1234567892A0");
    for (auto _ : state)
        benchmark::DoNotOptimize(R7Utils::BarcodetoAscii(bytes, 13));
    // One call per iteration, so items per second reads as calls per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(barcodeDigits);

void quantity(benchmark::State &state)
{
    // Steps by 1250 before each call (1250, 2500, ...), so the input differs from one call to the
    // next; unsigned overflow wraps.
    quint32 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(R7Utils::QuantityToValue(i += 1250, false, 3));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(quantity);

void deviceTimeText(benchmark::State &state)
{
    // The odd step, modulo 2^32, reaches every 32-bit value before one repeats: 2654435761, then
    // 1013904226.
    quint32 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TravekDateTime(i += 2654435761U).toString(TravekDateTime::DateTimeNoSec));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(deviceTimeText);

} // namespace

BENCHMARK_MAIN();

// What a fiscal time stamp costs per document: lists and reports turn
// millions of device times into fields and local texts, and filters compare days.
#include "datePresented.h"

#include <benchmark/benchmark.h>

#include <limits>

namespace {

// Spread over the whole 32-bit device range, summer and winter alike.
quint64 deviceTime(quint64 i)
{
    return (i * 2654435761ULL) % 4294967296ULL;
}

void breakUp(benchmark::State &state)
{
    quint64 i = 0;
    for (auto _ : state) {
        datePresented value(deviceTime(++i));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(breakUp);

void breakUpLargest(benchmark::State &state)
{
    for (auto _ : state) {
        datePresented value(std::numeric_limits<quint64>::max());
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(breakUpLargest);

void combine(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        ++i;
        datePresented value(2000 + i % 8000, i % 12, 1 + i % 28, i % 24, i % 60, i % 60);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(combine);

void localText(benchmark::State &state)
{
    quint64 i = 0;
    for (auto _ : state) {
        const datePresented value(deviceTime(++i));
        benchmark::DoNotOptimize(value.FormatISOLocalDateTimeNoSec());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(localText);

void compareDays(benchmark::State &state)
{
    const datePresented a(quint64(771769845));
    quint64 i = 0;
    for (auto _ : state) {
        const datePresented b(deviceTime(++i));
        benchmark::DoNotOptimize(datePresented::dayCompare(a, b));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(compareDays);

} // namespace

BENCHMARK_MAIN();

// What a log statement costs: a line written to the file, and a statement
// dropped by the level pre-check (journal imports log several per file).
#include "R7Log.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void writtenLine(benchmark::State &state)
{
    QTemporaryDir dir;
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    sink->setConsoleOutStatus(0);
    sink->SetLogLevel(99);
    sink->Initialize(dir.path());
    int i = 0;
    for (auto _ : state)
        R7LOG(10) << "imported document " << ++i << " of volume " << 3;
    CGlobalDebugFileHandler::GlobalFinalize();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writtenLine);

void droppedStatement(benchmark::State &state)
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    sink->SetLogLevel(0);
    sink->suppressFileLogging(true);
    int i = 0;
    for (auto _ : state) {
        R7LOG(10) << "imported document " << ++i << " of volume " << 3;
        benchmark::DoNotOptimize(i);
    }
    CGlobalDebugFileHandler::GlobalFinalize();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(droppedStatement);

} // namespace

BENCHMARK_MAIN();

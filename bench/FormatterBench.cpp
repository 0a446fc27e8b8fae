// The text engine of every report: lines per second of the layouts a sale
// report uses per item, and whether building a formatter stays linear in its
// number of lines (per-line time at 1 M within 1.2x of that at 100 k).
#include "R7StringFormatter.h"

#include <benchmark/benchmark.h>

namespace {

QString itemName(int i)
{
    return QStringLiteral("Towar nr %1 opakowanie zbiorcze 12 szt.").arg(i);
}

// Lines appended per second by one layout call, the formatter emptied now and
// then so memory stays flat.
template <typename Layout>
void layoutRate(benchmark::State &state, Layout layout)
{
    R7StringFormatter f;
    qint64 lines = 0;
    for (auto _ : state) {
        const int before = f.lines().size();
        layout(f);
        lines += f.lines().size() - before;
        if (f.lines().size() >= 100000)
            f.Clear();
    }
    state.SetItemsProcessed(lines);
}

void appFormatW(benchmark::State &state)
{
    const QString left = QStringLiteral("Sprzedaż opodatkowana A");
    const QString right = QStringLiteral("1 234,56");
    layoutRate(state, [&](R7StringFormatter &f) { f.AppFormatW(left, right); });
}
BENCHMARK(appFormatW);

// A name longer than the line, so the value goes behind the wrapped name.
void appFormatWRightWrap(benchmark::State &state)
{
    const QString left = itemName(7) + QStringLiteral(" extra długa nazwa");
    const QString right = QStringLiteral("12,00");
    layoutRate(state, [&](R7StringFormatter &f) { f.AppFormatWRightWrap(left, right); });
}
BENCHMARK(appFormatWRightWrap);

void appendWrapped(benchmark::State &state)
{
    const QString text = QStringLiteral("ul. Długa 12/34, 00-950 Warszawa, NIP 525-000-00-00, sklep nr 17 przy rynku");
    layoutRate(state, [&](R7StringFormatter &f) { f.AppendWrapped(text, 40, 2, true); });
}
BENCHMARK(appendWrapped);

void quickViewFormat(benchmark::State &state)
{
    QStringList printed;
    const QString esc(QChar(0x1b));
    for (int i = 0; i < 1000; ++i)
        printed << (i % 5 == 0 ? esc + "WPARAGON FISKALNY" : itemName(i) + esc + "!" + "  12,00 A");
    for (auto _ : state)
        benchmark::DoNotOptimize(R7StringFormatter::quickViewFormat(printed));
    state.SetItemsProcessed(state.iterations() * printed.size());
}
BENCHMARK(quickViewFormat);

// About two lines per sale item, as a sale report appends them.
void buildLines(benchmark::State &state)
{
    const int items = int(state.range(0)) / 2;
    for (auto _ : state) {
        R7StringFormatter f;
        for (int i = 0; i < items; ++i) {
            f.AppFormatWRightWrap(itemName(i), QStringLiteral("12,00"));
            if (i % 100 == 0)
                f.AppendSeparator();
        }
        benchmark::DoNotOptimize(f.lines().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Joining a report block of 1 M lines to another formatter.
void appendFormatter(benchmark::State &state)
{
    R7StringFormatter block;
    for (int i = 0; i < state.range(0); ++i)
        block.Append(itemName(i));
    for (auto _ : state) {
        R7StringFormatter f;
        f.Append(QStringLiteral("nagłówek"));
        f.Append(block);
        benchmark::DoNotOptimize(f.lines().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void countLines(benchmark::State &state)
{
    R7StringFormatter f;
    for (int i = 0; i < state.range(0); ++i) {
        f.Append(itemName(i));
        if (i % 50 == 0)
            f.AppendSeparator();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.GetLinesCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The sized runs are registered here: the CTest smoke run (R7_BENCH_SMOKE set)
// uses small sizes, since under the sanitizers a million lines take minutes.
int main(int argc, char **argv)
{
    const bool smoke = qEnvironmentVariableIsSet("R7_BENCH_SMOKE");
    const int large = smoke ? 20000 : 1000000;
    const int medium = smoke ? 2000 : 100000;
    benchmark::RegisterBenchmark("buildLines", buildLines)->Arg(medium)->Arg(large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("appendFormatter", appendFormatter)->Arg(large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("countLines", countLines)->Arg(medium)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

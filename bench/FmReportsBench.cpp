// The fiscal-memory reports over 1, 2, 5 and 10 years of the long scenario
// (one daily report a day), models built outside the timed part: the periodic
// report of the whole memory in full and as a summary, and one calendar year
// by dates; the sale report of the whole memory; the event report of the whole
// memory, every event listed and as a summary. Each figure is given per daily
// report, sale item or index entry, next to its floor: the formatter appending
// the same number of label-and-value lines alone.
#include "R7DeviceDescriptionCatalog.h"
#include "R7KELReportParams.h"
#include "R7Log.h"
#include "R7OnlineEventReportFM.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7OnlineSaleReportFM.h"
#include "R7StringFormatter.h"
#include "R7fm.h"

#include "FmScenarios.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

struct Memory
{
    std::unique_ptr<R7fm> fm;
    int dailies = 0;
    int items = 0;
    int entries = 0;
};

const Memory &memory(int years)
{
    static R7DeviceDescriptionCatalog catalog;
    static std::map<int, Memory> cache;
    Memory &m = cache[years];
    if (!m.fm) {
        const testkit::FmScenarioFiles files = testkit::fmTenYears(years);
        m.fm = std::make_unique<R7fm>(files.recIdx, files.recData, files.certDat, files.ecrData, &catalog);
        m.fm->addSale(files.saleDat);
        m.dailies = files.dailyReports;
        m.items = int(m.fm->getSaleItems().size());
        m.entries = m.fm->fmRecordsCount();
    }
    return m;
}

void quietLogs()
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler::instance()->setConsoleOutStatus(0);
    CGlobalDebugFileHandler::instance()->SetLogLevel(0);
    CGlobalDebugFileHandler::instance()->suppressFileLogging(true);
}

R7KELReportParams params(const R7fm &fm, bool summary)
{
    R7KELReportParams p;
    p.numberFrom = p.eventsNumberFrom = 1;
    p.numberTo = p.eventsNumberTo = 0xFFFFFFFFu;
    p.summaryOnly = p.eventsSummaryOnly = summary;
    p.deviceDescription = fm.getThisDevice();
    return p;
}

void perUnit(benchmark::State &state, const char *name, int units)
{
    state.counters[name] = benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate
                                                         | benchmark::Counter::kInvert);
}

// Runs one report per iteration, a fresh object and output each time, and
// gives the figure per unit next to the number of lines written.
template <typename Report>
void timeReport(benchmark::State &state, int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *),
                R7KELReportParams p, R7fm *fm, const char *unitName, int units)
{
    qint64 lines = 0;
    for (auto _ : state) {
        Report report;
        R7StringFormatter out;
        (report.*generate)(&p, fm, &out);
        lines = out.lines().size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    perUnit(state, unitName, units);
}

void periodic(benchmark::State &state, bool summary, bool oneYear)
{
    quietLogs();
    const Memory &m = memory(int(state.range(0)));
    R7KELReportParams p = params(*m.fm, summary);
    if (oneYear) {
        p.byDate = true;
        p.dateFrom = QDateTime(QDate(2014, 1, 1), QTime(0, 0));
        p.dateTo = QDateTime(QDate(2014, 12, 31), QTime(0, 0));
    }
    timeReport(state, &R7OnlinePeriodReportFM::generatePeriodReport, p, m.fm.get(), "per_daily",
               oneYear ? qMin(m.dailies, 365) : m.dailies);
}

void periodFull(benchmark::State &state)
{
    periodic(state, false, false);
}
void periodSummary(benchmark::State &state)
{
    periodic(state, true, false);
}
void periodYearByDates(benchmark::State &state)
{
    periodic(state, false, true);
}

// Two formatter lines and one addition per item.
void saleByNumbers(benchmark::State &state)
{
    quietLogs();
    const Memory &m = memory(int(state.range(0)));
    timeReport(state, &R7OnlineSaleReportFM::generateSaleReport, params(*m.fm, false), m.fm.get(), "per_item",
               m.items);
}

// One pass over the index, a few lines per event.
void events(benchmark::State &state, bool summary)
{
    quietLogs();
    const Memory &m = memory(int(state.range(0)));
    timeReport(state, &R7OnlineEventReportFM::generateEventReport, params(*m.fm, summary), m.fm.get(), "per_entry",
               m.entries);
}
void eventsAll(benchmark::State &state)
{
    events(state, false);
}
void eventsSummary(benchmark::State &state)
{
    events(state, true);
}

// The floor: as many label-and-value lines as the report writes per unit,
// through the formatter alone (20 per daily report, 2 per sale item).
void formatterFloor(benchmark::State &state, int linesPerUnit, bool items)
{
    const Memory &m = memory(int(state.range(0)));
    const int units = items ? m.items : m.dailies;
    const QString label = QStringLiteral("SPRZEDAŻ OPODATKOWANA PTU A");
    const QString value = QStringLiteral("1234,56");
    for (auto _ : state) {
        R7StringFormatter out;
        for (int i = 0; i < units * linesPerUnit; ++i)
            out.AppFormatW(label, value);
        benchmark::DoNotOptimize(out.lines().size());
    }
    perUnit(state, items ? "per_item" : "per_daily", units);
}
void floorPerDaily(benchmark::State &state)
{
    formatterFloor(state, 20, false);
}

void floorPerItem(benchmark::State &state)
{
    formatterFloor(state, 2, true);
}

void years(benchmark::internal::Benchmark *b)
{
    for (int y : { 1, 2, 5, 10 })
        b->Arg(y);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(periodFull)->Apply(years);
BENCHMARK(periodSummary)->Apply(years);
BENCHMARK(periodYearByDates)->Apply(years);
BENCHMARK(floorPerDaily)->Apply(years);
BENCHMARK(saleByNumbers)->Apply(years);
BENCHMARK(floorPerItem)->Apply(years);
BENCHMARK(eventsAll)->Apply(years);
BENCHMARK(eventsSummary)->Apply(years);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

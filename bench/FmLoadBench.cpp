// Loading ten years of one layout-1 device (flags 0x3d000, 402-byte daily
// reports): construction with debug logging off and on, attaching SALE.DAT,
// copying the model, and a JSON round trip.
#include "R7DeviceDescriptionCatalog.h"
#include "R7Log.h"
#include "R7fm.h"

#include "FmFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

using namespace testkit;

namespace {

// Times R7fm against one synthetic memory that FmBuilder assembles in process. The first benchmark
// to run triggers the build and the later ones read the same const byte arrays, so their figures
// describe identical input. Each benchmark fetches the data and sets up the log sink before its
// loop and finalizes the sink after it, which keeps both out of the measured time. The catalog is
// declared ahead of the models that take its address, so it outlives them.
struct TenYears
{
    // The first four go to the R7fm constructor in this order; sale is handed over separately
    // through addSale, so construction is timed without it.
    QByteArray recidx, recdata, cert, ecr, sale;
    int entries = 0;
    int items = 0;
};

const TenYears &tenYears()
{
    // A function-local static: the lambda runs once, although the library may call a benchmark
    // function several times while it settles the iteration count.
    static const TenYears data = [] {
        FmBuilder b(104, 1, 0x3d000);
        FmFiscalization f;
        f.nip = "5250001009";
        f.vat = { 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF };
        f.tlsOffset = b.certificate(0, QByteArray(900, 't'));
        f.jsonOffset = b.certificate(1, QByteArray(900, 'j'));
        quint32 t = 86400;
        b.fiscalization(t, f);
        for (quint16 day = 1; day <= 3650; ++day) {
            // Day 1 closes at 86400 + 79200 = 165600, which is 22:00, and day 3650 at 315439200,
            // well inside quint32. An event at t + 10 still precedes the next day's report, so
            // times keep rising.
            t = 86400u * day + 79200;
            FmDaily d;
            d.receipts = 44;
            d.receiptsVoided = 2;
            d.invoices = 3;
            d.invoicesVoided = 1;
            d.total = 123456;
            d.startSale = t - 50000;
            d.endSale = t - 100;
            b.daily(t, day, d);
            // About 300 events of mixed kinds over the ten years.
            switch (day % 12) {
            case 0: b.event(t + 10, 3, fmPtuBody({ 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF })); break;
            case 3: b.event(t + 10, 10, fmByteBody(day % 2)); break;
            case 5: b.event(t + 10, 14, fmDateChangeBody(t, t + 3600)); break;
            case 7: b.event(t + 10, 8, fmFirmwareUpdateBody("2.0", QByteArray(32, 'h'))); break;
            case 9: b.event(t + 10, 16, fmStringBody("2024-01-01", 20)); break;
            case 11:
                // 120 is a multiple of 12, so this narrows case 11 to days 11, 131 and so on up to
                // 3611: 31 key replacements, each adding its own certificate first.
                if (day % 120 == 11)
                    b.event(t + 10, 15, fmKeyReplaceBody(b.certificate(1, QByteArray(900, 'k')), 1));
                break;
            default: break;
            }
        }
        TenYears out;
        out.recidx = b.recIdx();
        out.recdata = b.recData();
        out.cert = b.certDat();
        out.ecr = b.ecrData();
        out.sale = b.saleDat();
        out.entries = b.entryCount();
        out.items = b.saleCount();
        return out;
    }();
    return data;
}

// Every call is matched by a GlobalFinalize in the calling benchmark, so the next one starts from
// a newly initialized sink.
void setLogLevel(int level, bool toFile)
{
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    sink->setConsoleOutStatus(0);
    sink->SetLogLevel(level);
    sink->setLogfileMode(1);
    if (toFile) {
        const QString dir = QDir::currentPath() + QStringLiteral("/fm_load_logs");
        QDir().mkpath(dir);
        sink->Initialize(dir);
    } else {
        sink->suppressFileLogging(true);
    }
}

void construct(benchmark::State &state, int level)
{
    const TenYears &d = tenYears();
    setLogLevel(level, level >= 10);
    R7DeviceDescriptionCatalog catalog;
    for (auto _ : state) {
        // The model dies at the end of each iteration, so its destruction is part of the figure.
        R7fm fm(d.recidx, d.recdata, d.cert, d.ecr, &catalog);
        benchmark::DoNotOptimize(fm.fmRecordsCount());
    }
    CGlobalDebugFileHandler::GlobalFinalize();
    state.counters["entries"] = d.entries;
}

void constructDebugOff(benchmark::State &state)
{
    construct(state, 0);
}
BENCHMARK(constructDebugOff)->Unit(benchmark::kMillisecond);

void constructDebugToFile(benchmark::State &state)
{
    construct(state, 10);
}
BENCHMARK(constructDebugToFile)->Unit(benchmark::kMillisecond);

void addSale(benchmark::State &state)
{
    const TenYears &d = tenYears();
    setLogLevel(0, false);
    R7DeviceDescriptionCatalog catalog;
    const R7fm loaded(d.recidx, d.recdata, d.cert, d.ecr, &catalog);
    for (auto _ : state) {
        state.PauseTiming();
        // addSale changes the model, so each iteration starts from an untimed copy of one without
        // sales.
        R7fm fm(loaded);
        state.ResumeTiming();
        fm.addSale(d.sale);
        benchmark::DoNotOptimize(fm.getSaleToRD().size());
    }
    CGlobalDebugFileHandler::GlobalFinalize();
    state.counters["items"] = d.items;
}
BENCHMARK(addSale)->Unit(benchmark::kMillisecond);

void copyModel(benchmark::State &state)
{
    const TenYears &d = tenYears();
    setLogLevel(0, false);
    R7DeviceDescriptionCatalog catalog;
    R7fm loaded(d.recidx, d.recdata, d.cert, d.ecr, &catalog);
    // Attached before the loop so that the copies include the sale data.
    loaded.addSale(d.sale);
    for (auto _ : state) {
        R7fm copy(loaded);
        benchmark::DoNotOptimize(copy.fmRecordsCount());
    }
    CGlobalDebugFileHandler::GlobalFinalize();
}
BENCHMARK(copyModel)->Unit(benchmark::kMillisecond);

void jsonRoundTrip(benchmark::State &state)
{
    const TenYears &d = tenYears();
    setLogLevel(0, false);
    R7DeviceDescriptionCatalog catalog;
    R7fm loaded(d.recidx, d.recdata, d.cert, d.ecr, &catalog);
    loaded.addSale(d.sale);
    for (auto _ : state) {
        R7fm fresh(&catalog);
        // Both directions are timed together, serializing included.
        fresh.fromJson(loaded.toJson());
        benchmark::DoNotOptimize(fresh.fmRecordsCount());
    }
    CGlobalDebugFileHandler::GlobalFinalize();
}
BENCHMARK(jsonRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The document renderer on its two hot paths: the viewer opening one document
// (a new renderer, setParams, loadDocument, renderSingle) and the print job's
// stream of documents through one renderer.
//   - documents per second of a mixed set (every canonical document of every
//     layout, the picture, header-text and barcode fixtures), viewer (scale
//     1.0, a renderer per document) and print (scale 0.625, one renderer),
//     with and without graphics;
//   - opening one document of a large archive (DeviceBuilder::writeLarge):
//     median and worst of random documents, per archive size;
//   - time per printed line for documents of 100, 1 000 and 10 000 lines,
//     plain, fixed-width and marked-up (linear when the three agree);
//   - peak resident size (VmHWM) over documents with distinct lottery codes
//     through one renderer: flat when the barcode cache keeps its budget;
//   - the record walk: documents per second of every canonical document and
//     every record-family document, each with its own journal layout, viewer
//     and print, and per canonical document type in the viewer; time per
//     record of a receipt of 500 and 5 000 discounted sale lines with a VAT
//     summary and of 200 and 2 000 tickets (linear when the two agree).
//
//   bench_document_render [--large=N,M] [--lottery=N] [benchmark flags]
// The defaults are small (the CTest smoke run); reported figures use
// --large=10000,1000000 --lottery=10000. Large archives reuse a pool of signed
// bodies: the renderer never checks signatures, so the figures are the same.
#include "CanonicalDocuments.h"
#include "DeviceBuilder.h"
#include "JournalDocumentWriter.h"
#include "JournalReferenceRecords.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "RecordFamilies.h"
#include "R7CacheArchive.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"
#include "r7shdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsItem>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace summary = testkit::summary;

namespace {

QTemporaryDir *g_dir = nullptr;
R7CacheArchive *g_lookups = nullptr; // graphics document 5, header document 7
QVector<QPair<QString, QByteArray>> g_mixed;
QVector<qint64> g_largeSizes{2000};
int g_lotteryDocuments = 300;

QByteArray record(quint16 code, const QByteArray &payload)
{
    testkit::JournalDocumentWriter writer;
    writer.record(code, payload);
    return writer.bytes();
}

QByteArray barcode(qint8 kind, std::vector<quint8> params, const QByteArray &data)
{
    testkit::sale::Recb r;
    r.kind = kind;
    r.params = std::move(params);
    r.data = data;
    return record('b', testkit::sale::payload(r));
}

QString pathOf(int volume, uint number)
{
    return QStringLiteral("%1/EJ0/%2").arg(volume).arg(R7KELDocumentRenderer::documentPath(number));
}

void prepareFixtures()
{
    g_dir = new QTemporaryDir;
    testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    testkit::ZipOptions options;
    options.extraEntries = {
        {pathOf(1, 5), record('I', summary::image(0, 192, 48, 0, QByteArray(24 * 48, '\x3C')))},
        {pathOf(1, 7), record('H', summary::freeText(QStringLiteral("&1Firma&1\r\nul. Długa 1\n\n&bNIP 1234567890&b")))},
    };
    const QString path = g_dir->filePath(QStringLiteral("lookups"));
    g_lookups = new R7CacheArchive;
    if (!device.writeCacheZip(path, options) || !g_lookups->open(path))
        qFatal("cannot write the look-up archive");

    for (int layout = 0; layout <= 2; ++layout) {
        for (int type : testkit::canonicalDocumentTypes()) {
            for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                g_mixed << qMakePair(pathOf(1, 100), testkit::canonicalDocument(type, layout, variant).bytes);
        }
    }
    g_mixed << qMakePair(pathOf(1, 5), record('I', summary::image(0, 192, 48, 0, QByteArray(24 * 48, '\x3C'))));
    g_mixed << qMakePair(pathOf(1, 7), record('H', summary::freeText(QStringLiteral("&1Firma&1\r\nul. Długa 1"))));
    g_mixed << qMakePair(pathOf(1, 101), record('T', summary::headerReference(7)) + record('i', summary::pictureReference(0, 5))
                                             + record('i', summary::pictureReference(0, 99999)));
    g_mixed << qMakePair(pathOf(1, 102), barcode(0, {}, "TEST-12345") + barcode(2, {2, 1, 0}, "https://example.test/p?id=1")
                                             + barcode(3, {2, 2, 0, 4, 3, 0}, "PDF417 dane") + barcode(4, {2, 0}, "DM-1")
                                             + barcode(5, {}, "FV/12/2024") + barcode(6, {}, "590123412345")
                                             + barcode(1, {2, 1, 0}, "Aztec"));
}

R7KELReportParams paramsFor(R7CacheArchive *archive, quint32 layout = 1)
{
    R7KELReportParams params;
    params.deviceDescription.setEclayout(layout);
    params.archive = archive;
    params.setFontName(QStringLiteral("Liberation Mono"));
    return params;
}

bool renderOne(R7KELDocumentRenderer &renderer, const QString &path, const QByteArray &bytes, bool noGraphics, int ordinal)
{
    if (!renderer.loadDocumentData(bytes, path, QStringLiteral("2024-01-01 00:00:00")))
        return false;
    QList<QGraphicsItem *> items;
    QStringList lines;
    const bool ok = renderer.renderSingle(items, lines, noGraphics, 8.0, ordinal);
    benchmark::DoNotOptimize(lines.size());
    qDeleteAll(items);
    return ok;
}

// Arguments: print mode (one renderer at 0.625) or viewer; no graphics.
void mixedSet(benchmark::State &state)
{
    const bool print = state.range(0) != 0;
    const bool noGraphics = state.range(1) != 0;
    R7KELReportParams params = paramsFor(g_lookups);
    R7KELDocumentRenderer printer;
    printer.setScale(0.625);
    printer.setParams(params);
    qint64 documents = 0;
    for (auto _ : state) {
        for (const auto &doc : g_mixed) {
            if (print) {
                renderOne(printer, doc.first, doc.second, noGraphics, int(documents) + 1);
            } else {
                R7KELDocumentRenderer viewer;
                viewer.setParams(params);
                renderOne(viewer, doc.first, doc.second, noGraphics, 0);
            }
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
    state.SetLabel(print ? (noGraphics ? "print, no graphics" : "print") : (noGraphics ? "viewer, no graphics" : "viewer"));
}
BENCHMARK(mixedSet)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// Opening one document of a large archive as the viewer does.
void openInLargeArchive(benchmark::State &state)
{
    const qint64 entries = state.range(0);
    const QString path = g_dir->filePath(QStringLiteral("large-%1").arg(entries));
    if (!QFile::exists(path)
        && !testkit::DeviceBuilder::writeLarge(testkit::DeviceBuilder::standardPhysical(), entries, path, 3, 64)) {
        state.SkipWithError("cannot write the large archive");
        return;
    }
    R7CacheArchive archive;
    if (!archive.open(path)) {
        state.SkipWithError("cannot open the large archive");
        return;
    }
    QVector<QString> documents;
    for (int i = 0; i < archive.count(); ++i) {
        if (archive.entry(i).name.endsWith(QLatin1String(".BIN")))
            documents << archive.entry(i).name;
    }
    std::mt19937 random(7);
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int n = 0; n < 1000; ++n) {
            const QString entry = documents.at(int(random() % documents.size()));
            QElapsedTimer timer;
            timer.start();
            R7KELDocumentRenderer renderer;
            R7KELReportParams params = paramsFor(&archive, 0);
            params.documents = {{QStringLiteral("2024-01-01 00:00:00"), entry}};
            renderer.setParams(params);
            if (renderer.loadDocument(0)) {
                QList<QGraphicsItem *> items;
                QStringList lines;
                renderer.renderSingle(items, lines, false, 8.0, 0);
                qDeleteAll(items);
            }
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["entries"] = double(archive.count());
}

// Arguments: kind (0 plain, 1 fixed width, 2 marked up), printed lines.
void perLine(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int count = int(state.range(1));
    testkit::JournalDocumentWriter writer;
    if (kind == 1) {
        // Header-text pieces are drawn at a fixed width, one item each; every
        // 'H' record draws the document's first header text (100 pieces).
        QStringList pieces;
        for (int i = 0; i < 100; ++i)
            pieces << QStringLiteral("wiersz nagłówka %1").arg(i);
        for (int r = 0; r < count / 100; ++r)
            writer.record('H', summary::freeText(pieces.join(QLatin1Char('\n'))));
    } else {
        for (int i = 0; i < count; ++i) {
            writer.record(0x0A, summary::line(kind == 0 ? QStringLiteral("Towar %1        2 x 3,50     7,00 A").arg(i)
                                                        : QStringLiteral("&bTowar %1&b  2 x 3,50 &u7,00&u A").arg(i)));
        }
    }
    const QByteArray bytes = writer.bytes();
    R7KELReportParams params = paramsFor(nullptr);
    R7KELDocumentRenderer renderer;
    renderer.setScale(0.625);
    renderer.setParams(params);
    qint64 lines = 0;
    for (auto _ : state) {
        renderOne(renderer, pathOf(1, 7), bytes, false, 1);
        lines += count;
    }
    state.SetItemsProcessed(lines);
    state.SetLabel(kind == 0 ? "plain" : kind == 1 ? "fixed width" : "marked up");
}
BENCHMARK(perLine)
    ->ArgsProduct({{0, 1, 2}, {100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond);

struct WalkDocument
{
    quint32 layout;
    QByteArray bytes;
};

const QVector<WalkDocument> &walkSet()
{
    static const QVector<WalkDocument> set = [] {
        QVector<WalkDocument> out;
        for (int layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                    out.push_back({quint32(layout), testkit::canonicalDocument(type, layout, variant).bytes});
            }
            for (const testkit::FamilyDocument &family : testkit::recordFamilyDocuments(layout))
                out.push_back({quint32(layout), family.bytes});
        }
        return out;
    }();
    return set;
}

// Argument: print mode (one renderer per layout at 0.625) or viewer.
void recordWalkSet(benchmark::State &state)
{
    const bool print = state.range(0) != 0;
    std::vector<std::unique_ptr<R7KELDocumentRenderer>> printers;
    std::vector<R7KELReportParams> params;
    for (quint32 layout = 0; layout <= 2; ++layout) {
        params.push_back(paramsFor(g_lookups, layout));
        params.back().deviceDescription.setIsVirtual(layout == 2);
        printers.push_back(std::make_unique<R7KELDocumentRenderer>());
        printers.back()->setScale(0.625);
        printers.back()->setParams(params.back());
    }
    qint64 documents = 0;
    for (auto _ : state) {
        for (const WalkDocument &doc : walkSet()) {
            if (print) {
                renderOne(*printers[doc.layout], pathOf(1, 100), doc.bytes, false, int(documents) + 1);
            } else {
                R7KELDocumentRenderer viewer;
                viewer.setParams(params[doc.layout]);
                renderOne(viewer, pathOf(1, 100), doc.bytes, false, 0);
            }
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
    state.SetLabel(print ? "print" : "viewer");
}
BENCHMARK(recordWalkSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: canonical document type; every layout and variant, each opened
// in the viewer (a new renderer).
void canonicalType(benchmark::State &state)
{
    const int type = int(state.range(0));
    QVector<WalkDocument> docs;
    for (int layout = 0; layout <= 2; ++layout) {
        for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
            docs.push_back({quint32(layout), testkit::canonicalDocument(type, layout, variant).bytes});
    }
    qint64 documents = 0;
    for (auto _ : state) {
        for (const WalkDocument &doc : docs) {
            R7KELDocumentRenderer viewer;
            R7KELReportParams params = paramsFor(g_lookups, doc.layout);
            params.deviceDescription.setIsVirtual(doc.layout == 2);
            viewer.setParams(params);
            renderOne(viewer, pathOf(1, 100), doc.bytes, false, 0);
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
}
BENCHMARK(canonicalType)->Arg(0)->Arg(1)->Arg(15)->Arg(143)->Arg(256)->Arg(257)->Arg(258)->Arg(259)->Unit(
    benchmark::kMillisecond);

// Arguments: kind (0 discounted sale lines with a VAT summary, 1 tickets),
// count. Items are records walked.
void recordStress(benchmark::State &state)
{
    const bool tickets = state.range(0) != 0;
    const int count = int(state.range(1));
    const QByteArray bytes = tickets ? testkit::stressTickets(count) : testkit::stressReceipt(count, 1);
    const qint64 records = tickets ? count + 1 : 2 * qint64(count) + 2;
    R7KELReportParams params = paramsFor(nullptr, 1);
    R7KELDocumentRenderer renderer;
    renderer.setScale(0.625);
    renderer.setParams(params);
    qint64 walked = 0;
    for (auto _ : state) {
        renderOne(renderer, pathOf(1, 7), bytes, false, 1);
        walked += records;
    }
    state.SetItemsProcessed(walked);
    state.SetLabel(tickets ? "tickets" : "sale lines with discounts");
}
BENCHMARK(recordStress)->Args({0, 500})->Args({0, 5000})->Args({1, 200})->Args({1, 2000})->Unit(benchmark::kMillisecond);

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Distinct lottery codes through one renderer: VmHWM after a fifth of the
// documents and after all of them (the peak reset when the run starts).
void lotteryPeak(benchmark::State &state)
{
    const int documents = g_lotteryDocuments;
    R7KELReportParams params = paramsFor(nullptr);
    for (auto _ : state) {
        // The peak so far belongs to the other runs: start from the current size.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        state.counters["VmRSS_start_MB"] = double(statusKb("VmRSS:")) / 1024.0;
        R7KELDocumentRenderer renderer;
        renderer.setScale(0.625);
        renderer.setParams(params);
        qint64 early = 0;
        for (int i = 0; i < documents; ++i) {
            const QByteArray bytes =
                record(0xC3, summary::lotteryCode(QStringLiteral("LOT%1-%2").arg(i, 8, 10, QLatin1Char('0')).arg(i * 7919)));
            renderOne(renderer, pathOf(1, 9), bytes, false, i + 1);
            if (i == documents / 5)
                early = statusKb("VmHWM:");
        }
        state.counters["VmHWM_fifth_MB"] = double(early) / 1024.0;
        state.counters["VmHWM_all_MB"] = double(statusKb("VmHWM:")) / 1024.0;
        state.counters["documents"] = documents;
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--large=")) {
            g_largeSizes.clear();
            for (const QByteArray &n : arg.mid(8).split(','))
                g_largeSizes << n.toLongLong();
        } else if (arg.startsWith("--lottery=")) {
            g_lotteryDocuments = arg.mid(10).toInt();
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    QApplication app(restCount, rest.data());
    r7shdata_init();
    for (const QString &file : QDir(QStringLiteral(":/fonts")).entryList(QDir::Files))
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
    r7shdata_installSubstitutes();
    prepareFixtures();
    for (const qint64 size : g_largeSizes)
        benchmark::RegisterBenchmark("openInLargeArchive", openInLargeArchive)
            ->Arg(size)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lotteryPeak", lotteryPeak)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_lookups;
    delete g_dir;
    return 0;
}

// FSP inside device frames over TCP next to plain UDP, from one loopback
// simulator in the same run: frames and microseconds per FSP transaction.
#include "DeviceSimulator.h"
#include "FSPSession.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>

namespace {

using testkit::DeviceSimulator;
using Front = DeviceSimulator::Front;

// Both simulators serve the same tree with the same limits and differ only in chunk size, so the
// gap between two benchmarks of one front comes from chunking alone.
struct Device
{
    QStringList small;
    QString large = QStringLiteral("FMEM/BIG.DAT");
    quint64 smallBytes = 0;
    std::unique_ptr<DeviceSimulator> whole;  // one chunk per reply
    std::unique_ptr<DeviceSimulator> chunked; // 512 hex characters per chunk

    Device()
    {
        testkit::SimTree tree;
        for (int i = 0; i < 500; ++i) {
            // Sizes spread over 1024..4096 bytes without a random source, so each run reads the
            // same set: i = 0 gives 1024, i = 1 gives 2567, and i = 2 gives 1024 + 3086 % 3073 =
            // 1037.
            const int size = 1024 + (i * 1543) % 3073;
            const QString path = QString("EJ0/DOC/%1.BIN").arg(i, 8, 10, QChar('0'));
            tree.addFile(path, QByteArray(size, char(i)), 1600000000u);
            small << path;
            smallBytes += quint64(size);
        }
        tree.addFile(large, QByteArray(2 * 1024 * 1024, 'L'), 1600000000u);
        testkit::SimOptions options;
        options.maxSeconds = 3600;
        options.maxRequests = ~quint64(0);
        whole = std::make_unique<DeviceSimulator>(tree, options);
        // Both simulators take the same options object, so the chunk size may be set only after
        // whole has been constructed.
        options.chunkHexChars = 512;
        chunked = std::make_unique<DeviceSimulator>(tree, options);
        for (Front f : {Front::Udp, Front::TcpCash, Front::TcpPrinter}) {
            whole->start(f);
            chunked->start(f);
        }
    }
};

Device &device()
{
    // Built on the first call and shared by the benchmarks after it, so the files and servers are
    // set up once, before a timed loop starts.
    static Device d;
    return d;
}

void read(benchmark::State &state, Front front, bool chunked, bool large)
{
    Device &dev = device();
    DeviceSimulator &sim = chunked ? *dev.chunked : *dev.whole;
    const QStringList files = large ? QStringList{dev.large} : dev.small;
    // Bytes per iteration. The large figure repeats the size given to the tree in Device() and has
    // to change with it.
    const quint64 bytes = large ? 2 * 1024 * 1024 : dev.smallBytes;
    FSPSession session;
    // The session is opened once, ahead of the loop, so opening it is in neither the time nor the
    // counts.
    if (session.open_session(DeviceSimulator::sessionKind(front), sim.address(front), QString()) != 0) {
        state.SkipWithError("session did not open");
        return;
    }
    quint64 transactions = 0, frames = 0, done = 0;
    qint64 ns = 0;
    for (auto _ : state) {
        // Reset before the timer starts and read after it stops: each iteration then adds its own
        // requests and frames, not those of earlier ones again.
        sim.resetCounters();
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : files) {
            QByteArray got;
            // QBuffer keeps a pointer to got, so got is declared first and outlives it.
            QBuffer buffer(&got);
            buffer.open(QIODevice::WriteOnly);
            if (session.fsp_get_file(path, &buffer, true, 0) != 0) {
                // SkipWithError only marks the run as failed; the return is what leaves the loop.
                state.SkipWithError("read failed");
                return;
            }
        }
        ns += timer.nsecsElapsed();
        transactions += sim.totalRequests();
        frames += sim.frames();
        done += quint64(files.size());
        if (sim.frameErrors() != 0) {
            state.SkipWithError("the device saw broken frames");
            return;
        }
    }
    const double seconds = double(ns) / 1e9;
    state.counters["files_per_s"] = double(done) / seconds;
    // MB means 1e6 bytes: one large read counts as 2.097152 MB.
    state.counters["MB_per_s"] = double(bytes) * double(state.iterations()) / 1e6 / seconds;
    // For example, 50,000,000 ns over 1,000 transactions gives 50 microseconds.
    state.counters["us_per_transaction"] = double(ns) / 1e3 / double(transactions);
    if (front != Front::Udp)
        state.counters["frames_per_transaction"] = double(frames) / double(transactions);
}

} // namespace

// BENCHMARK takes a function of the state alone, so the macro makes one that fixes the other three
// arguments. Real time is used because much of a transaction is spent waiting for the simulator,
// which the CPU time of this thread would miss.
#define FSP_TCP_BENCH(name, front, chunked, large)                                                                     \
    static void name(benchmark::State &s) { read(s, front, chunked, large); }                                          \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()

FSP_TCP_BENCH(BM_SmallUdp, Front::Udp, false, false);
FSP_TCP_BENCH(BM_SmallCashWhole, Front::TcpCash, false, false);
FSP_TCP_BENCH(BM_SmallPrinterWhole, Front::TcpPrinter, false, false);
FSP_TCP_BENCH(BM_SmallCash512, Front::TcpCash, true, false);
FSP_TCP_BENCH(BM_SmallPrinter512, Front::TcpPrinter, true, false);
FSP_TCP_BENCH(BM_LargeUdp, Front::Udp, false, true);
FSP_TCP_BENCH(BM_LargeCashWhole, Front::TcpCash, false, true);
FSP_TCP_BENCH(BM_LargePrinterWhole, Front::TcpPrinter, false, true);
FSP_TCP_BENCH(BM_LargeCash512, Front::TcpCash, true, true);
FSP_TCP_BENCH(BM_LargePrinter512, Front::TcpPrinter, true, true);

BENCHMARK_MAIN();

// Reading a device over FSP/UDP from the loopback simulator: the project's
// client in both read modes next to libfsplib in the same run. The figures
// that matter are round trips per file (the simulator's counter) and the
// time of one round trip.
#include "DeviceSimulator.h"
#include "FSPSession.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>

extern "C" {
#include <fsplib.h>
}

namespace {

using testkit::DeviceSimulator;

// The file tree and the running simulator that the benchmarks share. The path lists and sizes are
// recorded while the tree is filled, so the expected round trips and byte totals can be worked out
// without asking the simulator.
struct Device
{
    QStringList small;
    QStringList large;
    QMap<QString, int> sizes;
    quint64 smallBytes = 0;
    quint64 largeBytes = 0;
    std::unique_ptr<DeviceSimulator> sim;
    quint16 port = 0;

    Device()
    {
        testkit::SimTree tree;
        for (int i = 0; i < 2000; ++i) {
            // Sizes run from 1024 to 4096 and do not repeat within the 2000 files: i = 0 gives
            // 1024, i = 1 gives 2567, i = 2 gives 1024 + 3086 % 3073 = 1037.
            const int size = 1024 + (i * 1543) % 3073; // 1..4 KB
            // Spreads the files over 20 directories of 100 each: i = 21 becomes
            // EJ0/DOC/01/00000021.BIN.
            const QString path = QString("EJ0/DOC/%1/%2.BIN").arg(i % 20, 2, 10, QChar('0')).arg(i, 8, 10, QChar('0'));
            tree.addFile(path, QByteArray(size, char(i)), 1600000000u + quint32(i));
            small << path;
            sizes.insert(path, size);
            smallBytes += quint64(size);
        }
        for (int i = 0; i < 3; ++i) {
            const QString path = QString("FMEM/BIG%1.DAT").arg(i);
            tree.addFile(path, QByteArray(2 * 1024 * 1024, char('A' + i)), 1600000000u);
            large << path;
            sizes.insert(path, 2 * 1024 * 1024);
            largeBytes += 2 * 1024 * 1024;
        }
        testkit::SimOptions options;
        options.maxSeconds = 3600;
        // The largest 64-bit value, since the number of passes the benchmark library will choose
        // is not known here.
        options.maxRequests = ~quint64(0);
        sim = std::make_unique<DeviceSimulator>(tree, options);
        port = sim->start(DeviceSimulator::Front::Udp);
    }
};

Device &device()
{
    // Built on the first call and kept until the program ends, so the tree is set up once however
    // many benchmarks run. They therefore share one request counter, which has to be reset before
    // each measured pass.
    static Device d;
    return d;
}

quint64 trips(const DeviceSimulator &sim)
{
    return sim.totalRequests();
}

// Turns totals over all passes into rates. For example, 2000 files and 8000 trips in 400000000 ns
// (0.4 s) give 5000 files per second, 4 trips per file and 50 us per trip. At least one pass must
// have finished, or the divisors are zero.
void report(benchmark::State &state, quint64 files, quint64 bytes, quint64 roundTrips, qint64 ns)
{
    const double seconds = double(ns) / 1e9;
    state.counters["files_per_s"] = double(files) / seconds;
    state.counters["MB_per_s"] = double(bytes) / 1e6 / seconds;
    state.counters["trips_per_file"] = double(roundTrips) / double(files);
    state.counters["us_per_trip"] = double(ns) / 1e3 / double(roundTrips);
}

// The protocol's count: stream mode stops at the first short block (a file
// never differs from its own first block, so at least two requests); status
// first adds the status request and reads on to an empty reply.
quint64 expectedTrips(const Device &dev, const QStringList &files, bool stream)
{
    quint64 n = 0;
    for (const QString &path : files) {
        const int size = dev.sizes.value(path);
        // A size of 2567 takes 3 requests in stream mode (two full blocks and a short one) and 1 +
        // 3 + 1 = 5 with status first. An exact multiple of 1024 has no short block, so 4096 takes
        // 5 in stream mode, the last bringing no data, and 6 with status first. The minimum of 2
        // matters only for files under 1024 bytes.
        n += stream ? quint64(qMax(2, size / 1024 + 1)) : quint64(1 + (size + 1023) / 1024 + 1);
    }
    return n;
}

// One pass reads every file of the chosen list over a single session, opened before timing starts.
// The pass is timed with its own timer, so the trip count and the time handed to report() cover
// the same work.
void readWithSession(benchmark::State &state, bool large, bool stream)
{
    Device &dev = device();
    const QStringList &files = large ? dev.large : dev.small;
    const quint64 bytes = large ? dev.largeBytes : dev.smallBytes;
    FSPSession session;
    if (session.open_session(2, QString("127.0.0.1:%1").arg(dev.port), QString()) != 0) {
        state.SkipWithError("session did not open");
        return;
    }
    quint64 done = 0, tripsTotal = 0;
    qint64 ns = 0;
    for (auto _ : state) {
        // Also drops the requests made while opening the session, which would otherwise upset the
        // exact comparison below.
        dev.sim->resetCounters();
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : files) {
            // Declared before the buffer that writes into it, so it outlives the buffer. A fresh
            // one per file keeps contents from piling up.
            QByteArray got;
            QBuffer buffer(&got);
            buffer.open(QIODevice::WriteOnly);
            if (session.fsp_get_file(path, &buffer, stream, 0) != 0) {
                state.SkipWithError("read failed");
                return;
            }
        }
        ns += timer.nsecsElapsed();
        // Checked after the timer is read, so it costs no measured time. The match must be exact:
        // a single extra request counted by the simulator ends the benchmark with an error instead
        // of slipping into the averages.
        if (trips(*dev.sim) != expectedTrips(dev, files, stream)) {
            state.SkipWithError("round trips differ from the protocol's count");
            return;
        }
        tripsTotal += trips(*dev.sim);
        done += quint64(files.size());
    }
    report(state, done, bytes * quint64(state.iterations()), tripsTotal, ns);
}

// The same passes through libfsplib. Its round trips are reported but not compared with
// expectedTrips(), which describes the two read modes of FSPSession.
void readWithLibfsplib(benchmark::State &state, bool large)
{
    Device &dev = device();
    const QStringList &files = large ? dev.large : dev.small;
    const quint64 bytes = large ? dev.largeBytes : dev.smallBytes;
    FSP_SESSION *s = fsp_open_session("127.0.0.1", dev.port, nullptr);
    if (!s) {
        state.SkipWithError("libfsplib session did not open");
        return;
    }
    s->timeout = 10000;
    quint64 done = 0, tripsTotal = 0;
    qint64 ns = 0;
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        dev.sim->resetCounters();
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : files) {
            // The temporary from toLatin1() lives until fsp_fopen returns, so its pointer must not
            // be kept for later use.
            FSP_FILE *f = fsp_fopen(s, path.toLatin1().constData(), "rb");
            if (!f) {
                state.SkipWithError("fopen failed");
                // The session is a plain pointer with no owner to release it, so each way out
                // after a successful open has to close it.
                fsp_close_session(s);
                return;
            }
            // Reads to the end of the file and discards the data; the one buffer is reused for all
            // files.
            while (fsp_fread(buf.data(), 1, buf.size(), f) > 0) {
            }
            fsp_fclose(f);
        }
        ns += timer.nsecsElapsed();
        tripsTotal += trips(*dev.sim);
        done += quint64(files.size());
    }
    fsp_close_session(s);
    report(state, done, bytes * quint64(state.iterations()), tripsTotal, ns);
}

void BM_SmallStream(benchmark::State &s) { readWithSession(s, false, true); }
void BM_SmallStatusFirst(benchmark::State &s) { readWithSession(s, false, false); }
void BM_SmallLibfsplib(benchmark::State &s) { readWithLibfsplib(s, false); }
void BM_LargeStream(benchmark::State &s) { readWithSession(s, true, true); }
void BM_LargeStatusFirst(benchmark::State &s) { readWithSession(s, true, false); }
void BM_LargeLibfsplib(benchmark::State &s) { readWithLibfsplib(s, true); }

// Lists EJ0/DOC and then each entry found there, two levels in all and no deeper. Only entries of
// the inner listings are counted.
void BM_ListRecursive(benchmark::State &state)
{
    Device &dev = device();
    FSPSession session;
    session.open_session(2, QString("127.0.0.1:%1").arg(dev.port), QString());
    quint64 entries = 0;
    for (auto _ : state) {
        std::vector<FSPEntry> top;
        session.fsp_get_dirlisting("EJ0/DOC", top);
        for (const FSPEntry &e : top) {
            std::vector<FSPEntry> inner;
            session.fsp_get_dirlisting("EJ0/DOC/" + e.name(), inner);
            entries += inner.size();
        }
    }
    // kIsRate makes the library divide the total by the elapsed time, so the plain sum is passed
    // here.
    state.counters["entries_per_s"] = benchmark::Counter(double(entries), benchmark::Counter::kIsRate);
}

} // namespace

// Real time is used because a client waiting for a reply spends little CPU time, and CPU time
// alone would hide most of a round trip.
BENCHMARK(BM_SmallStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallStatusFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallLibfsplib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeStatusFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeLibfsplib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListRecursive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

// The cache-archive layer at device scale: archives of N entries of about
// 1.5 KB. Every per-entry figure should stay flat from 10 k to 1 M entries.
// The check of entries of tens of megabytes is measured as CPU per GiB
// inflated (j_check_large_entries, whatever the sizes).
//   cache_archive_bench [--sizes=10000,100000,1000000] [benchmark options]
// Without --sizes it runs 2 000 entries (the CTest smoke run). Archives are
// kept under bench-data/ in the working folder, keyed by size and layout
// version, so they are made once per machine.
#include "R7CacheArchive.h"
#include "R7FolderRecovery.h"
#include "R7KELDiskCacheItem.h"

#include "DeviceBuilder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

// Part of every kept file's name. Raise it when entry names, contents or times change; otherwise
// archives from earlier runs are found under the same name and measured instead.
constexpr int kLayoutVersion = 1;

QString dataDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/bench-data");
    QDir().mkpath(dir);
    return dir;
}

// Indices count from 0 and document numbers from 1, so entry 0 is document 1. Distinct indices are
// needed for distinct names: appendThousand relies on n and above being free.
QString entryName(qint64 i)
{
    return testkit::documentEntryName(1, quint32(i + 1));
}

// About 1.5 KB that deflates like a journal document.
QByteArray entryBytes(qint64 i)
{
    // The index seeds the generator, so an entry has the same bytes in every run, and another
    // index gives other bytes under a name of one's choice.
    QByteArray out;
    std::mt19937 random { quint32(i) };
    while (out.size() < 1500) {
        out += "PARAGON FISKALNY ";
        out += QByteArray::number(qulonglong(random()));
        out += char(random() & 0xFF);
    }
    // The loop stops at or past 1500 bytes; the cut makes the size exact, and readRandom checks
    // for it.
    out.resize(1500);
    return out;
}

// A fixed UTC time keeps the archives independent of the machine's clock and zone. Entries made
// from it lie two seconds apart, the step of a ZIP's DOS time.
const QDateTime kTime(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);

bool writeArchive(const QString &path, qint64 n, qint64 first = 0, bool append = false)
{
    R7CacheArchive::Writer writer;
    if (!(append ? writer.append(path) : writer.create(path)))
        return false;
    for (qint64 i = first; i < first + n; ++i) {
        if (!writer.add(entryName(i), entryBytes(i), kTime.addSecs(i * 2)))
            return false;
    }
    // A failure to finish the archive counts as a failed write, so callers must look at the result
    // before they use or rename the file.
    return writer.close();
}

// An archive of n entries, made once.
QString archiveOf(qint64 n)
{
    const QString path = dataDir() + QStringLiteral("/cache-%1-v%2.zip").arg(n).arg(kLayoutVersion);
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        // Written under another name and renamed when closed: the test above takes whatever has
        // the final name as complete, so an interrupted run must not leave a partial archive
        // there.
        if (!writeArchive(part, n) || !QFile::rename(part, path))
            qFatal("bench: cannot write %s", qPrintable(path));
    }
    return path;
}

// The same with every tenth name written a second time, for the compaction.
QString archiveWithCopiesOf(qint64 n)
{
    const QString path = dataDir() + QStringLiteral("/cache-copies-%1-v%2.zip").arg(n).arg(kLayoutVersion);
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a part left by an interrupted run has to go first.
        QFile::remove(part);
        QFile::copy(archiveOf(n), part);
        R7CacheArchive::Writer writer;
        if (!writer.append(part))
            qFatal("bench: cannot append");
        // The second writing keeps the name of entry i but takes the bytes of i + n, so the copies
        // differ in content. For n = 2000 that adds 200 entries.
        for (qint64 i = 0; i < n; i += 10)
            writer.add(entryName(i), entryBytes(i + n), kTime);
        if (!writer.close() || !QFile::rename(part, path))
            qFatal("bench: cannot write %s", qPrintable(path));
    }
    return path;
}

// The kernel gives VmRSS in kB, hence the factor 1024. The result is 0 when the field cannot be
// read.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Reports microseconds per entry. The rate is n * 1e-6 times the iterations divided by the
// seconds, and kInvert turns it over: 10 iterations of 2000 entries in 0.2 s give 0.02 / 0.2 =
// 0.1, inverted 10 µs.
void perEntry(benchmark::State &state, qint64 n)
{
    state.counters["us_per_entry"] = benchmark::Counter(double(n) * 1e-6, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
    state.counters["entries"] = double(n);
}

// The time includes making the entries' bytes as well as writing them, and so does the figure per
// entry.
void createAndAdd(benchmark::State &state)
{
    const qint64 n = state.range(0);
    QTemporaryDir dir;
    for (auto _ : state) {
        if (!writeArchive(dir.filePath(QStringLiteral("c.zip")), n))
            state.SkipWithError("write failed");
    }
    perEntry(state, n);
}

void appendThousand(benchmark::State &state)
{
    const qint64 n = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.zip"));
    double openSeconds = 0;
    for (auto _ : state) {
        // Each iteration starts from a fresh copy of the n entries, or the archive would grow by
        // 1000 every time. The copying, and the making of the archive on first use, stay out of
        // the timing.
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(archiveOf(n), path);
        state.ResumeTiming();
        // A clock of its own splits off the opening of the existing archive, the part that can
        // depend on n, while the benchmark's time covers opening, adding and closing together.
        const auto start = std::chrono::steady_clock::now();
        R7CacheArchive::Writer writer;
        if (!writer.append(path))
            state.SkipWithError("append failed");
        openSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (qint64 i = n; i < n + 1000; ++i)
            writer.add(entryName(i), entryBytes(i), kTime);
        if (!writer.close())
            state.SkipWithError("close failed");
    }
    state.counters["open_ms"] = benchmark::Counter(openSeconds * 1e3, benchmark::Counter::kAvgIterations);
    // Divided by the 1000 entries added and not by n, so a cost that grows with the archive shows
    // as a rising figure.
    perEntry(state, 1000);
}

void openDirectory(benchmark::State &state)
{
    const qint64 n = state.range(0);
    // Fetched before the loop, as the first call may have to write the whole archive.
    const QString path = archiveOf(n);
    double bytesPerEntry = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        R7CacheArchive archive;
        if (!archive.open(path) || archive.count() != n)
            state.SkipWithError("open failed");
        // Taken while the archive is still open, so its directory is resident. The last
        // iteration's value is the one reported; memory freed by an earlier iteration can be used
        // again without raising the resident size, so runs of one iteration tell the most.
        bytesPerEntry = double(residentBytes() - before) / double(n);
    }
    state.counters["rss_bytes_per_entry"] = bytesPerEntry;
    perEntry(state, n);
}

// The names are lowered and stored beforehand, so the loop times the lookup alone. The fixed seed
// asks for the same names in every run.
void lookUpOtherCase(benchmark::State &state)
{
    const qint64 n = state.range(0);
    R7CacheArchive archive;
    archive.open(archiveOf(n));
    std::vector<QString> names;
    std::mt19937 random { 7 };
    for (int i = 0; i < 4096; ++i)
        names.push_back(entryName(qint64(random() % quint64(n))).toLower());
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the counter round the table: lookup 4096 uses name 0 again. It works
        // because the table's length is a power of two, so the two numbers must change together.
        benchmark::DoNotOptimize(archive.indexOf(names[i++ & 4095]));
    }
    state.counters["entries"] = double(n);
}

void readRandom(benchmark::State &state)
{
    const qint64 n = state.range(0);
    R7CacheArchive archive;
    archive.open(archiveOf(n));
    std::mt19937 random { 11 };
    for (auto _ : state) {
        // The remainder keeps the index within 0 to n - 1, so n must not be 0. The size test below
        // holds the result against the 1500 bytes entryBytes makes.
        const auto bytes = archive.read(int(random() % quint64(n)));
        if (!bytes || bytes->size() != 1500)
            state.SkipWithError("read failed");
    }
    state.counters["entries"] = double(n);
}

void scanCache(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = archiveOf(n);
    for (auto _ : state) {
        // A new item for every iteration, so no scan finds the entries of the one before.
        R7KELDiskCacheItem item;
        if (!item.scanCache(path) || item.entries.size() != n)
            state.SkipWithError("scan failed");
    }
    perEntry(state, n);
}

// The source is opened once, outside the timing; what is measured is writing a new archive by
// passing its entries over one at a time.
void exportRawCopy(benchmark::State &state)
{
    const qint64 n = state.range(0);
    R7CacheArchive source;
    source.open(archiveOf(n));
    QTemporaryDir dir;
    for (auto _ : state) {
        R7CacheArchive::Writer writer;
        writer.create(dir.filePath(QStringLiteral("export.zip")));
        for (int i = 0; i < source.count(); ++i)
            writer.addRaw(source, i);
        if (!writer.close())
            state.SkipWithError("export failed");
    }
    perEntry(state, n);
}

void compact(benchmark::State &state)
{
    const qint64 n = state.range(0);
    R7CacheArchive source;
    source.open(archiveWithCopiesOf(n));
    QTemporaryDir dir;
    for (auto _ : state) {
        if (!source.compactTo(dir.filePath(QStringLiteral("compact.zip"))))
            state.SkipWithError("compaction failed");
    }
    // Counts the entries of the source as opened, not n, because this archive was given further
    // writings of some names.
    perEntry(state, source.count());
}

// An archive of n entries under a device's names with a few bytes each: its
// directory is as large as a device's of n documents, which is all a seal reads.
QString namesOnlyArchiveOf(qint64 n)
{
    const QString path = dataDir() + QStringLiteral("/names-%1-v%2.zip").arg(n).arg(kLayoutVersion);
    if (!QFile::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        R7CacheArchive::Writer writer;
        if (!writer.create(part))
            qFatal("bench: cannot write %s", qPrintable(part));
        // The names and times are those of writeArchive; the content is just the index in digits,
        // which keeps the file small even for a million entries.
        for (qint64 i = 0; i < n; ++i) {
            if (!writer.add(entryName(i), QByteArray::number(i), kTime.addSecs(i * 2)))
                qFatal("bench: cannot write %s", qPrintable(part));
        }
        if (!writer.close() || !QFile::rename(part, path))
            qFatal("bench: cannot write %s", qPrintable(path));
    }
    return path;
}

// The record a commit makes of the archive, next to its peer: opening the
// same archive, which reads the same directory.
void sealDirectory(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = namesOnlyArchiveOf(n);
    // Kept outside the loop, since the text of the last seal is taken apart after it.
    R7CacheArchive::Seal seal;
    for (auto _ : state) {
        seal = R7CacheArchive::seal(path);
        if (seal.state != R7CacheArchive::Seal::State::Sealed)
            state.SkipWithError("seal failed");
    }
    // "zip SIZE OFFSET LENGTH DIGEST": what was digested, the directory onwards.
    const QStringList fields = seal.text.split(QLatin1Char(' '));
    // Size less offset is the stretch digested: a size of 1000000 and an offset of 900000 give 0.1
    // MB. A text with another number of fields leaves the counter out.
    if (fields.size() == 5)
        state.counters["digested_mb"] = double(fields.at(1).toLongLong() - fields.at(2).toLongLong()) / 1e6;
    perEntry(state, n);
}

// Uses the same file and the same figure per entry as sealDirectory, so the two rows can be
// compared directly.
void openSameDirectory(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = namesOnlyArchiveOf(n);
    for (auto _ : state) {
        R7CacheArchive archive;
        if (!archive.open(path) || archive.count() != n)
            state.SkipWithError("open failed");
    }
    perEntry(state, n);
}

// Each entry checked as the import checks it, a flag it never sees set
// looked at between blocks: per entry for documents, per MiB for entries of
// tens of megabytes.
bool checkedSound(const R7CacheArchive &archive, int index)
{
    // Static, so that the flag is made once and its address stays valid; it is passed to show the
    // cost of looking at it.
    static const std::atomic<bool> never { false };
    return archive.check(index, &never) == R7CacheArchive::Check::Sound;
}

// Opening lies outside the loop, so the figure is the check alone, entry after entry in directory
// order.
void checkEntries(benchmark::State &state)
{
    const qint64 n = state.range(0);
    R7CacheArchive archive;
    archive.open(archiveOf(n));
    for (auto _ : state) {
        for (int i = 0; i < archive.count(); ++i) {
            if (!checkedSound(archive, i))
                state.SkipWithError("check failed");
        }
    }
    perEntry(state, n);
}

// 48 MiB that deflates like documents and 256 MiB of zeros (a thousand
// blocks of output to one of input).
QString largeEntriesArchive()
{
    const QString path = dataDir() + QStringLiteral("/large-entries-v%1.zip").arg(kLayoutVersion);
    if (!QFile::exists(path)) {
        QByteArray documents;
        documents.reserve(48 << 20);
        for (qint64 i = 0; documents.size() < (48 << 20); ++i)
            documents += entryBytes(i);
        // Whole entries of 1500 bytes do not add up to 48 MiB: the 33555th goes past it, and the
        // cut brings the size back to the exact number.
        documents.resize(48 << 20);
        const QString part = path + QStringLiteral(".part");
        R7CacheArchive::Writer writer;
        // The conditions run in order and stop at the first failure, so the file is closed before
        // it is renamed and takes its final name only when both entries are in.
        if (!writer.create(part) || !writer.add(QStringLiteral("DOCUMENTS.BIN"), documents, kTime)
            || !writer.add(QStringLiteral("ZEROS.BIN"), QByteArray(256 << 20, '\0'), kTime) || !writer.close()
            || !QFile::rename(part, path))
            qFatal("bench: cannot write %s", qPrintable(path));
    }
    return path;
}

void checkLargeEntries(benchmark::State &state)
{
    R7CacheArchive archive;
    archive.open(largeEntriesArchive());
    qint64 bytes = 0;
    // Sums the sizes from the directory, 48 + 256 = 304 MiB by the way the archive is made, so the
    // figure below follows if the entries change.
    for (int i = 0; i < archive.count(); ++i)
        bytes += archive.entry(i).size;
    for (auto _ : state) {
        for (int i = 0; i < archive.count(); ++i) {
            if (!checkedSound(archive, i))
                state.SkipWithError("check failed");
        }
    }
    // Inverted as in perEntry, with 1e-3 for milliseconds: 304 MiB is about 0.297 GiB, so 0.1 s
    // per pass gives roughly 337 ms per GiB.
    state.counters["ms_per_gib"] = benchmark::Counter(double(bytes) / double(1 << 30) * 1e-3,
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}

// What opening a device looks at of an archive without a mark: its end
// records alone, whatever the size of its directory.
void placeDirectory(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString path = namesOnlyArchiveOf(n);
    for (auto _ : state) {
        if (R7CacheArchive::directoryPlaced(path) != R7CacheArchive::Seal::State::Sealed)
            state.SkipWithError("no directory placed");
    }
    // Gives the entry count without a figure per entry, since the time itself should stay the same
    // for every n.
    state.counters["entries"] = double(n);
}

// What opening a device looks at before its lists, on a folder without a
// mark: its description and its archive's end records. Its peer reads the
// end records alone (i_seal_peer_placed).
void openDevice(benchmark::State &state)
{
    const qint64 n = state.range(0);
    const QString folder = dataDir() + QStringLiteral("/device-%1-v%2").arg(n).arg(kLayoutVersion);
    // The description is written after the archive is copied, so its presence stands for a
    // finished folder. A cache left without it is removed below, as QFile::copy would refuse to
    // replace it. The file object ends with this block, which closes it before the loop reads the
    // folder.
    if (!QFile::exists(folder + QStringLiteral("/device.json"))) {
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/cache"));
        QFile description(folder + QStringLiteral("/device.json"));
        if (!QFile::copy(namesOnlyArchiveOf(n), folder + QStringLiteral("/cache"))
            || !description.open(QIODevice::WriteOnly)
            || description.write(R"({"uniq": "BENCH0001", "name": "bench", "type": 1, "pm": true})") < 0)
            qFatal("bench: cannot write %s", qPrintable(folder));
    }
    QString message;
    for (auto _ : state) {
        // Every pass has to find the folder clean. Another outcome would mean that a different
        // path is being timed, so it is reported as an error.
        if (R7FolderRecovery::settleMarked(folder, &message) != R7FolderRecovery::Outcome::Clean)
            state.SkipWithError("the folder did not open");
    }
    state.counters["entries"] = double(n);
}

void largeDevice(benchmark::State &state)
{
    const qint64 n = state.range(0);
    QTemporaryDir dir;
    // hardware_concurrency may return 0 when the number is not known; one thread is the least
    // used.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        if (!testkit::DeviceBuilder::writeLarge(testkit::DeviceBuilder::standardPhysical(), n,
                                                dir.filePath(QStringLiteral("large.zip")), threads))
            state.SkipWithError("large device failed");
    }
    // A plain rate, not inverted. The registration asks for real time, as CPU time would not show
    // what several threads gain.
    state.counters["documents_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes { 2000 };
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // This option is taken out here; the rest, the program's name included, goes on to the
        // benchmark library. Sizes must be positive numbers, because the benchmarks divide by n.
        if (arg.startsWith("--sizes=")) {
            sizes.clear();
            for (const QByteArray &s : arg.mid(8).split(','))
                sizes.push_back(s.toLongLong());
        } else {
            rest.push_back(argv[i]);
        }
    }
    // Looks at the last size alone, so the list should be given in rising order: 10000,1000000
    // counts as large.
    const bool large = sizes.back() >= 100000;
    for (qint64 n : sizes) {
        // From 100000 entries on, the slow benchmarks run one iteration; 0 leaves the count to the
        // library.
        const int once = n >= 100000 ? 1 : 0;
        // Registers a benchmark timed by the wall clock, so that waiting for the disk counts. The
        // letters at the front of the names keep the rows grouped when sorted.
        const auto add = [&](const char *name, void (*fn)(benchmark::State &), bool perIteration) {
            auto *b = benchmark::RegisterBenchmark(name, fn)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
            if (once && perIteration)
                b->Iterations(1);
        };
        add("a_create_add", createAndAdd, true);
        add("b_append_1000", appendThousand, true);
        add("c_open", openDirectory, true);
        // Registered without the helper because a single call is short: the library chooses the
        // iterations at every size, and the unit suits the call.
        benchmark::RegisterBenchmark("d_indexOf_other_case", lookUpOtherCase)->Arg(n)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark("e_read_random", readRandom)->Arg(n)->Unit(benchmark::kMicrosecond);
        add("f_scanCache", scanCache, true);
        add("g_export_raw_copy", exportRawCopy, true);
        add("h_compactTo", compact, true);
        add("i_seal", sealDirectory, true);
        add("i_seal_peer_open", openSameDirectory, true);
        benchmark::RegisterBenchmark("i_seal_peer_placed", placeDirectory)->Arg(n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("i_open_device", openDevice)->Arg(n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("j_check_entries", checkEntries)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    // Stands outside the loop, as its archive does not depend on the sizes. Without UseRealTime
    // its rate is worked out from CPU time.
    benchmark::RegisterBenchmark("j_check_large_entries", checkLargeEntries)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("devicebuilder_large", largeDevice)
        ->Arg(large ? 100000 : 1000)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    // Initialize takes its own options out of the list and lowers the count, so it needs a
    // variable it can write to.
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What looking at a cancel costs the steps that look between blocks: the
// copy of an export as an import copies it (R7DeviceFolderSteps::
// copyFileSynced with the run's flag, synced, then removed), the backup of a
// device's archive as a re-read and a folder load make it (backupArchive),
// the compaction of an archive before their commit (R7CacheArchive::
// compactTo, the live entries copied raw, synced), and the loading of a
// time-stamp table from an archive as every rebuild and import loads it
// (sideload::loadTimestamps with the run's flag). Compare each figure with
// the same program built from an older tree, run in turn with it.
//   cancel_looks_bench [--copy-mib=N] [--elements=N] [benchmark options]
// By default 16 MiB and 20 000 elements (the CTest smoke run); the figures
// that count are 1024 MiB and 2 000 000. The table's names are of documents
// the archive lacks, so its loading is the stream and the parse. The
// compacted archive holds entries of 256 KiB, as many as make --copy-mib,
// each written twice: the first copies are the dead ones.
#include "R7CacheArchive.h"
#include "R7DeviceFolderSteps.h"
#include "R7KELSideloaderPrivate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

qint64 g_copyBytes = qint64(16) << 20;
int g_elements = 20000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Bytes that no file system stores as a hole and no disk compresses away.
void fillRandom(QByteArray *block, quint32 *x)
{
    for (int i = 0; i + 4 <= block->size(); i += 4) {
        *x ^= *x << 13;
        *x ^= *x >> 17;
        *x ^= *x << 5;
        std::memcpy(block->data() + i, x, 4);
    }
}

QString sourceFile()
{
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("export.zip"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray block(1 << 20, '\0');
        quint32 x = 2463534242u;
        for (qint64 done = 0; done < g_copyBytes; done += block.size()) {
            fillRandom(&block, &x);
            file.write(block.constData(), qMin<qint64>(block.size(), g_copyBytes - done));
        }
        return p;
    }();
    return path;
}

// A device folder whose "cache" is the export's bytes (a backup copies any).
QString deviceFolder()
{
    static const QString path = [] {
        const QString folder = scratch().filePath(QStringLiteral("device"));
        const QString from = sourceFile();
        if (from.isEmpty() || !QDir().mkpath(folder) || !QFile::copy(from, QDir(folder).filePath("cache")))
            return QString();
        return folder;
    }();
    return path;
}

// Random bytes as a raw deflate stream of stored blocks: written as they
// are, and copied raw by the compaction, as a device's documents are.
bool storedDeflate(const QByteArray &bytes, R7CacheArchive::Deflated *out)
{
    z_stream z {};
    if (deflateInit2(&z, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->data.resize(int(deflateBound(&z, uLong(bytes.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out->data.data());
    z.avail_out = uInt(out->data.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out->data.resize(int(z.total_out));
    deflateEnd(&z);
    out->crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    out->size = bytes.size();
    return done;
}

QString deadCopiesArchive()
{
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("dead-copies"));
        constexpr int kEntry = 256 << 10;
        const qint64 entries = qMax<qint64>(1, g_copyBytes / kEntry);
        QByteArray bytes(kEntry, '\0');
        quint32 x = 88675123u;
        R7CacheArchive::Deflated deflated;
        R7CacheArchive::Writer writer;
        const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        if (!writer.create(p))
            return QString();
        for (int round = 0; round < 2; ++round) {
            for (qint64 n = 1; n <= entries; ++n) {
                fillRandom(&bytes, &x);
                const QString name = QStringLiteral("1/EJ0/DOC/0/00/%1/%2.BIN")
                                         .arg(n / 100 % 100, 2, 10, QLatin1Char('0'))
                                         .arg(n, 8, 10, QLatin1Char('0'));
                if (!storedDeflate(bytes, &deflated) || !writer.add(name, deflated, time))
                    return QString();
            }
        }
        return writer.close() ? p : QString();
    }();
    return path;
}

QString tableArchive()
{
    static const QString path = [] {
        const QString p = scratch().filePath(QStringLiteral("cache"));
        QByteArray json = "{\"timestampdb\":[";
        for (int n = 1; n <= g_elements; ++n) {
            json += "{\"f\":\"9/EJ0/DOC/0/00/00/" + QByteArray::number(n).rightJustified(8, '0')
                + ".BIN\",\"t\":" + QByteArray::number(1700000000 + n) + "},";
        }
        json.chop(1);
        json += "]}";
        R7CacheArchive::Writer writer;
        const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        if (!writer.create(p) || !writer.add(QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"), "doc", time)
            || !writer.add(QStringLiteral("timestamps.json"), json, time) || !writer.close())
            return QString();
        return p;
    }();
    return path;
}

void exportCopy(benchmark::State &state)
{
    const QString from = sourceFile();
    const QString to = scratch().filePath(QStringLiteral("copy"));
    const std::atomic<bool> abort { false };
    for (auto _ : state) {
        QString reason;
        if (!R7DeviceFolderSteps::copyFileSynced(from, to, &reason, &abort))
            state.SkipWithError(qPrintable(reason));
        state.PauseTiming();
        QFile::remove(to);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * g_copyBytes);
}
BENCHMARK(exportCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void archiveBackup(benchmark::State &state)
{
    const QString folder = deviceFolder();
    const std::atomic<bool> abort { false };
    for (auto _ : state) {
        QString reason;
        if (folder.isEmpty() || !R7DeviceFolderSteps::backupArchive(folder, &reason, &abort))
            state.SkipWithError(qPrintable("no backup: " + reason));
        state.PauseTiming();
        QFile::remove(QDir(folder).filePath(QStringLiteral("cache.bak")));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * g_copyBytes);
}
BENCHMARK(archiveBackup)->Unit(benchmark::kMillisecond)->UseRealTime();

void compaction(benchmark::State &state)
{
    R7CacheArchive archive;
    if (!archive.open(deadCopiesArchive()) || archive.deadBytes() * 2 < g_copyBytes) {
        state.SkipWithError("the archive with dead copies does not open");
        return;
    }
    const QString to = scratch().filePath(QStringLiteral("compacted"));
    const std::atomic<bool> abort { false };
    for (auto _ : state) {
        if (!archive.compactTo(to, &abort))
            state.SkipWithError("the compaction failed");
        state.PauseTiming();
        QFile::remove(to);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * g_copyBytes);
}
BENCHMARK(compaction)->Unit(benchmark::kMillisecond)->UseRealTime();

void tableLoading(benchmark::State &state)
{
    R7CacheArchive archive;
    if (!archive.open(tableArchive())) {
        state.SkipWithError("the archive does not open");
        return;
    }
    const std::atomic<bool> abort { false };
    for (auto _ : state) {
        const std::optional<sideload::Timestamps> stamps = sideload::loadTimestamps(archive, &abort);
        if (!stamps || stamps->checked.value(1) != true)
            state.SkipWithError("the table did not load");
    }
    state.counters["elements"] = g_elements;
}
BENCHMARK(tableLoading)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--copy-mib=", 11) == 0)
            g_copyBytes = qint64(std::atoll(argv[i] + 11)) << 20;
        else if (std::strncmp(argv[i], "--elements=", 11) == 0)
            g_elements = std::atoi(argv[i] + 11);
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

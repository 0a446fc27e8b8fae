// Speed of a device readout against the floor set by its FSP round trips,
// measured in the same run.
//
//   readout_bench [--documents N] [--latency MS] [--front udp|cash|printer]
//                 [--threads T] [--body-pool K] [--dir FOLDER]
//
// Set-up (not timed): a device tree of N documents (every 50th with a ".SIG")
// and a full "FMEM", served by testkit::DeviceSimulator on 127.0.0.1 with the
// given reply latency.
//   (a) FSP only: the same listings and fetches, the bytes dropped (the floor);
//   (b) first readout: phase 1 and phase 2 into a new device; the archive
//       appends and the AddFile calls of the same files are also timed alone;
//   (c) incremental: 1 % new documents, RECIDX.DAT longer, one ".SIG" with
//       another time, then phase 2 of the known device.
// Round trips per document come from the simulator's counters; peak RSS from
// VmHWM. python's zipfile then lists the archive (ZIP64 past 65 535 entries).
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELReadout.h"

#include "AcquisitionRuns.h"
#include "DeviceBuilder.h"
#include "DeviceSimulator.h"
#include "FspFloor.h"

#include <R7DeviceDescription.h>
#include <R7ProtMem.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using Front = testkit::DeviceSimulator::Front;
// These request codes serve to read the simulator's counters by kind.
constexpr quint8 kDirListing = 0x41;
constexpr quint8 kGetFile = 0x42;
constexpr quint8 kStat = 0x4D;

// Returns the text after the colon with its unit, for example "5120 kB", or an empty array when
// the file or the line is not found. The first line that begins with the key wins.
QByteArray procLine(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return QByteArray();
}

// Runs the work on the calling thread and returns seconds. Results leave the lambda through
// captured references.
double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

int fail(const QString &what)
{
    std::fprintf(stderr, "readout_bench: %s\n", qPrintable(what));
    return 1;
}

// Holds the content in memory, so the store-only timings do not include reading the tree from
// disk.
struct TreeFile
{
    QString entry;
    QByteArray bytes;
    QDateTime time;
};
// Gives each file the name used for the archive and the index. With volume 1, a path under EJ0
// gets the prefix "1/", while one such as FMEM/RECIDX.DAT keeps its place; both are upper-cased.
// Files with firmware names are left out.
QVector<TreeFile> treeFiles(const QString &tree, int volume)
{
    QVector<TreeFile> out;
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(tree).relativeFilePath(path);
        if (R7KELReadoutScan::firmwareNames().contains(it.fileName().toUpper()))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.append({ (rel.startsWith(QLatin1String("EJ0")) ? QString::number(volume) + QLatin1Char('/') + rel : rel)
                         .toUpper(),
                     f.readAll(), it.fileInfo().lastModified() });
    }
    return out;
}

// Must run after the content is written, as a later write would move the time again. Opening for
// read and write leaves existing content alone but creates a file that is missing.
void setTime(const QString &path, qint64 secs)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC), QFileDevice::FileModificationTime);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 documents = 10000;
    int latency = 0;
    int threads = 3;
    int bodyPool = 0;
    Front front = Front::Udp;
    QString base;
    const QStringList args = app.arguments();
    // Arguments are taken in pairs of name and value, so a last name without a value is not read.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &k = args.at(i);
        const QString &v = args.at(i + 1);
        if (k == QLatin1String("--documents"))
            documents = v.toLongLong();
        else if (k == QLatin1String("--latency"))
            latency = v.toInt();
        else if (k == QLatin1String("--threads"))
            threads = v.toInt();
        else if (k == QLatin1String("--body-pool"))
            bodyPool = v.toInt();
        else if (k == QLatin1String("--dir"))
            base = v;
        else if (k == QLatin1String("--front"))
            front = v == QLatin1String("cash") ? Front::TcpCash : v == QLatin1String("printer") ? Front::TcpPrinter : Front::Udp;
    }
    // Qt replaces the X characters with a unique suffix and deletes the folder when main returns,
    // also with --dir, which just chooses the parent.
    QTemporaryDir tmp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/readout_bench-XXXXXX")
                                     : base + QStringLiteral("/readout_bench-XXXXXX"));
    if (!tmp.isValid())
        return fail(QStringLiteral("no temporary folder"));

    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    testkit::VolumeSpec volume;
    volume.number = 1;
    volume.documents = int(documents);
    spec.volumes = { volume };
    // Starts at 49 and steps by 50, which gives 200 entries for 10000 documents.
    for (int i = 49; i < documents; i += 50)
        spec.sigFileDocuments.insert(i);
    const QString tree = tmp.filePath(QStringLiteral("tree"));
    std::printf("set-up: writing %lld documents...\n", documents);
    // Output to a pipe is buffered; without the flush the message could appear after the long
    // set-up it announces.
    std::fflush(stdout);
    if (!testkit::DeviceBuilder::writeLargeTree(spec, documents, tree, testkit::DeviceFiles, threads, bodyPool))
        return fail(QStringLiteral("device tree not written"));

    testkit::SimOptions options;
    options.replyLatencyMs = latency;
    options.maxSeconds = 24 * 3600;
    options.maxRequests = 100000000;
    testkit::DeviceSimulator sim(testkit::SimTree::fromFolder(tree), options);
    if (!sim.start(front))
        return fail(QStringLiteral("simulator did not start"));
    // Host and port are picked from the end of this list, so anything before them in the address
    // does no harm.
    const QStringList address = sim.address(front).split(QLatin1Char(':'));
    const int kind = testkit::DeviceSimulator::sessionKind(front);

    // (a)
    bench::FspFloorCount floor;
    // The elapsed time becomes the divisor for the first readout's ratio and is subtracted from
    // its total below.
    const double fspSeconds = timed([&] { bench::fspOnly(sim.address(front), kind, &floor); });
    // Saved before the reset, which lets the first readout count from zero.
    const quint64 floorTrips = sim.totalRequests();
    sim.resetCounters();

    // (b)
    const QString data = tmp.filePath(QStringLiteral("data"));
    // The cache folder is created before the disk cache is pointed at its parent.
    QDir().mkpath(data + QStringLiteral("/cache"));
    R7KELDiskCache cache;
    cache.setDataPath(data);
    R7KELDiskCacheItem item;
    item.commType = 1;
    // The number must match the front that was started, or the readout would speak another
    // protocol than the simulator.
    item.proto = front == Front::Udp ? 0 : front == Front::TcpCash ? 1 : 2;
    item.ip = address.at(address.size() - 2);
    item.port = address.last().toInt();
    item.uniq = QStringLiteral("ABC12345678901");
    bench::FirstReadout first;
    // main does not set item.path or item.volid itself, yet the incremental part reads both, so
    // this call has to fill them in.
    const double firstSeconds = timed([&] { first = bench::runFirstReadout(item, cache, data); });
    if (!first.ok())
        return fail(QStringLiteral("first readout: %1 %2").arg(first.phase2.status).arg(first.phase2.message));
    const R7KELReadoutResult &phase1 = first.phase1;
    // Read here because the counters are reset before the incremental readout.
    const quint64 firstTrips = sim.totalRequests();
    const quint64 firstFetches = sim.requests(kGetFile);

    // The store side alone, on the same files.
    const QVector<TreeFile> files = treeFiles(tree, phase1.volid);
    // Covers creating and closing the archive as well as the appends.
    const double appendSeconds = timed([&] {
        R7CacheArchive::Writer w;
        w.create(tmp.filePath(QStringLiteral("alone.zip")));
        for (const TreeFile &f : files)
            w.add(f.entry, f.bytes, f.time);
        w.close();
    });
    QDir().mkpath(tmp.filePath(QStringLiteral("alone")));
    // Uses a folder of its own, so the index of the first readout is not touched. The time
    // includes opening the database and the commit.
    const double addFileSeconds = timed([&] {
        R7ProtMem index;
        index.SetPath(tmp.filePath(QStringLiteral("alone")));
        index.OpenDB();
        index.startTransaction();
        const R7DeviceDescription description;
        for (const TreeFile &f : files) {
            // Files whose path is refused are skipped here, although the archive timing above
            // included them.
            if (index.validatePMFilePath(f.entry))
                index.AddFile(f.bytes, f.entry, phase1.volid, f.time.toLocalTime(), description);
        }
        index.commitTransaction();
    });

    // (c)
    const int added = int(std::max<qint64>(1, documents / 100));
    QString someDoc;
    QDirIterator docs(tree + QStringLiteral("/EJ0/DOC"), { QStringLiteral("*.BIN") }, QDir::Files,
                      QDirIterator::Subdirectories);
    if (docs.hasNext())
        someDoc = docs.next();
    QFile source(someDoc);
    source.open(QIODevice::ReadOnly);
    // The new documents reuse the content of an existing one, so the importer meets a body it has
    // already handled.
    const QByteArray body = source.readAll();
    for (int i = 0; i < added; ++i) {
        // The two middle digits change every 1000 files: i = 0 gives 9/99/00/90000000.BIN and i =
        // 1234 gives 9/99/01/90001234.BIN.
        const QString path = QStringLiteral("%1/EJ0/DOC/9/99/%2/%3.BIN")
                                 .arg(tree)
                                 .arg(i / 1000 % 100, 2, 10, QLatin1Char('0'))
                                 .arg(90000000 + i, 8, 10, QLatin1Char('0'));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        // Closing writes out buffered data first; otherwise that write could replace the time set
        // next.
        f.close();
        // Times are two seconds apart, so they stay distinct even at the two-second resolution of
        // a basic zip time field.
        setTime(path, 1709700001 + 2 * i);
    }
    {
        // The file is closed at the end of this block, so the 32 added bytes are on disk before
        // its time is set.
        QFile recidx(tree + QStringLiteral("/FMEM/RECIDX.DAT"));
        recidx.open(QIODevice::Append);
        recidx.write(QByteArray(32, 'i'));
    }
    setTime(tree + QStringLiteral("/FMEM/RECIDX.DAT"), 1709700001);
    // Changes the time alone; the size and content stay as they were, unlike RECIDX.DAT above.
    setTime(tree + QStringLiteral("/FMEM/RECDATA.DAT.SIG"), 1709700003);
    // The tree is built again from the folder so that the simulator serves the added and changed
    // files.
    sim.setTree(testkit::SimTree::fromFolder(tree));
    sim.resetCounters();
    R7KELReadoutResult incremental;
    double backupSeconds = 0;
    const double incrementalSeconds = timed([&] {
        auto *two = new R7KELReadout;
        two->setItem(cache.query().value(0, item));
        // Starts from what the cache has stored for the device, then takes volume and address from
        // the first readout's item, so the readout goes to this simulator. If the query returns
        // nothing, item itself is used.
        R7KELDiskCacheItem known = cache.query().value(0, item);
        known.volid = item.volid;
        known.proto = item.proto;
        known.ip = item.ip;
        known.port = item.port;
        two->setItem(known);
        two->setCatalog(&cache.catalog());
        two->setTimeout(600);
        two->setDataDirectory(data);
        two->setDiskCache(&cache);
        incremental = bench::runReadoutPhase(two, true);
        // Deleted inside the timed work, so tearing down the readout counts towards the
        // incremental time.
        delete two;
    });
    if (incremental.status != 0)
        return fail(QStringLiteral("incremental readout: %1 %2").arg(incremental.status).arg(incremental.message));
    const quint64 incTrips = sim.totalRequests();
    const quint64 incFetches = sim.requests(kGetFile);
    const quint64 incListings = sim.requests(kDirListing);
    const QString archive = item.path + QStringLiteral("/cache");
    backupSeconds = timed([&] {
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(archive + QStringLiteral(".copy"));
        QFile::copy(archive, archive + QStringLiteral(".copy"));
    });
    QFile::remove(archive + QStringLiteral(".copy"));
    R7KELDiskCacheItem scanned;
    const double scanSeconds = timed([&] { scanned.scanCache(archive); });

    QProcess python;
    // With -c, the archive path arrives as sys.argv[1]. Names are put in a set, so an entry stored
    // twice under one name counts once.
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                  "print(len({i.filename for i in z.infolist()}))"),
                   archive });
    // Waits up to ten minutes. If python cannot be started, the output stays empty and the report
    // shows a blank count without ending the run.
    python.waitForFinished(600000);
    const QByteArray pyEntries = python.readAllStandardOutput().trimmed();

    const double docsPerSecond = documents / firstSeconds;
    std::printf("documents %lld, files %d (%lld bytes), latency %d ms, front %s\n", documents, floor.files,
                floor.bytes, latency, qPrintable(args.contains(QStringLiteral("--front")) ? args.at(args.indexOf(QStringLiteral("--front")) + 1) : QStringLiteral("udp")));
    std::printf("(a) FSP only:        %8.2f s, %.2f round trips/document\n", fspSeconds,
                double(floorTrips) / documents);
    std::printf("(b) first readout:   %8.2f s, %.0f documents/s, %.2f round trips/document, %.2fx of (a)\n",
                firstSeconds, docsPerSecond, double(firstTrips) / documents, firstSeconds / fspSeconds);
    // The rest is found by subtraction: 10 s in total with 6 s of FSP, 1 s of appends and 2 s of
    // AddFile leaves 1 s. It can be negative if the readout does these jobs at the same time.
    std::printf("    fetches %llu; archive appends alone %.2f s; AddFile alone %.2f s; rest %.2f s\n",
                static_cast<unsigned long long>(firstFetches), appendSeconds, addFileSeconds,
                firstSeconds - fspSeconds - appendSeconds - addFileSeconds);
    // The counts are those since the last reset, so they belong to the incremental readout alone.
    std::printf("(c) incremental:     %8.2f s for %d new documents; round trips %llu (listings %llu, fetches %llu, "
                "stat %llu)\n",
                incrementalSeconds, added, static_cast<unsigned long long>(incTrips),
                static_cast<unsigned long long>(incListings), static_cast<unsigned long long>(incFetches),
                static_cast<unsigned long long>(sim.requests(kStat)));
    // The incremental time per document also carries the fixed cost of checking a known device, so
    // it rises when few documents are new.
    std::printf("    device-scaled: backup copy %.3f s, scanCache %.3f s; per new document %.2f ms (b: %.2f ms)\n",
                backupSeconds, scanSeconds, 1000.0 * incrementalSeconds / added, 1000.0 * firstSeconds / documents);
    std::printf("python zipfile: %s distinct entries; peak RSS %s\n", pyEntries.constData(), procLine("VmHWM").constData());
    return 0;
}

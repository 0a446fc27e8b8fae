// Speed of the data verifier against the cost of its cryptography, measured in
// the same run.
//
//   verifier_bench [--documents N] [--cache FOLDER] [--threads T] [--sign-threads S] [--body-pool K] [--prepare]
//                  [--one-cores LIST]
//
// Set-up (not timed): a physical device of N signed documents over three
// volumes (testkit's large mode), kept in the cache folder between runs (by
// N and the builder's version) and put into a data folder as a cached device.
//   F    floor, one thread, 10 000 of those documents already in memory: SHA-1
//        of the maker range and suffix, one RSA-512 verify, SHA-256 of the
//        bytes before 't', one RSA-2048 verify with a key parsed once; taken
//        before, between and after the runs, the median CPU figure counts;
//   (1)  the verifier with one thread, onStartup to ready;
//   (n)  the verifier with T threads (all cores by default).
// --sign-threads: signing threads of the set-up (3 by default, a shared
// machine's share); --body-pool reuses signed bodies for quick runs (never for
// reported figures); --prepare writes the kept device and stops, so that the
// signing and the measured runs can be given different cores; --one-cores
// (e.g. "2,3") keeps F and the one-thread run on those cores, while the
// threaded run gets every core the process was started with.

#include "R7CacheArchive.h"
#include "R7KELDataVerifier.h"
#include "R7KELDiskCache.h"

#include "DeviceBuilder.h"
#include "crypto.h"

#include <PublicKey.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7ProtMemFile.h>
#include <R7StaticRSAKey.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray procLine(const char *file, const char *key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return QByteArray();
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

template <typename F>
Timing timed(F &&work)
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    work();
    return { wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu };
}

int fail(const QString &what)
{
    std::fprintf(stderr, "verifier_bench: %s\n", qPrintable(what));
    return 1;
}

// Cores from a list like "2,3" or "2-5"; an empty set on any other text.
bool parseCores(const QString &list, cpu_set_t *cores)
{
    CPU_ZERO(cores);
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = range.first().toInt(&firstOk);
        const int last = range.last().toInt(&lastOk);
        if (range.size() > 2 || !firstOk || !lastOk || first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (int core = first; core <= last; ++core)
            CPU_SET(core, cores);
    }
    return CPU_COUNT(cores) > 0;
}

// Threads started afterwards (the verifier's pool) inherit the calling thread's cores.
void useCores(const cpu_set_t &cores)
{
    sched_setaffinity(0, sizeof(cores), &cores);
}

QByteArray coreList(const cpu_set_t &cores)
{
    QByteArray out;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &cores))
            out += (out.isEmpty() ? "" : ",") + QByteArray::number(core);
    }
    return out;
}

R7StaticRSAKey testMakerKey()
{
    return R7StaticRSAKey(QByteArray::fromHex(testkit::modulusHex(testkit::TestKey::Maker0).toLatin1()),
                          QByteArray::fromHex(testkit::exponentHex(testkit::TestKey::Maker0).toLatin1()));
}

// What the floor hashes and checks of one document, cut out beforehand.
struct FloorDocument
{
    QByteArray data;
    int makerEnd = 0;
    QByteArray makerSignature;
    QByteArray suffix;
    int tEnd = 0;
    QByteArray t;
};

std::vector<FloorDocument> floorDocuments(const R7CacheArchive &archive, const QString &uniq, int wanted)
{
    const R7DeviceDescription device
        = R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 104);
    std::vector<FloorDocument> out;
    for (int i = 0; i < archive.count() && int(out.size()) < wanted; ++i) {
        const QString name = archive.entry(i).name;
        if (!name.endsWith(QLatin1String(".BIN")))
            continue;
        FloorDocument doc;
        doc.data = archive.read(i).value_or(QByteArray());
        R7ProtMemFile file;
        if (!file.parse(doc.data, device) || !file.contains(0x20) || !file.contains('t'))
            continue;
        doc.makerEnd = int(file.offsetOf(0x20, false));
        doc.makerSignature = file.get0x20(file.idxOf(0x20));
        QByteArray number(4, '\0');
        qToBigEndian(quint32(name.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toUInt()), number.data());
        doc.suffix = uniq.toLatin1() + QByteArray(1, '\0') + number;
        doc.tEnd = int(file.offsetOf('t', true));
        doc.t = file.gett(file.idxOf('t'));
        out.push_back(doc);
    }
    return out;
}

// F: µs per document on this thread; false when a check fails (the floor
// would then not be measuring the verifier's work).
bool measureFloor(const std::vector<FloorDocument> &docs, Timing *timing)
{
    const R7StaticRSAKey maker = testMakerKey();
    PublicKey makerKey(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
    PublicKey deviceKey(testkit::DeviceBuilder::deviceACertificate());
    bool ok = true;
    *timing = timed([&] {
        for (const FloorDocument &doc : docs) {
            QCryptographicHash sha1(QCryptographicHash::Sha1);
            sha1.addData(doc.data.constData(), doc.makerEnd);
            sha1.addData(doc.suffix);
            ok = makerKey.verifySHASign(sha1.result(), doc.makerSignature) && ok;
            const QByteArray digest = QCryptographicHash::hash(QByteArray::fromRawData(doc.data.constData(), doc.tEnd),
                                                               QCryptographicHash::Sha256);
            ok = deviceKey.verifySHA256Sign(digest, doc.t) && ok;
        }
    });
    return ok;
}

struct Run
{
    Timing timing;
    bool ok = false;
    QString message;
    int errors = 0;
};

Run runVerifier(const R7KELDiskCacheItem &item, int threads)
{
    Run run;
    R7KELDataVerifier verifier;
    verifier.setItem(item);
    verifier.setCatalog(R7DeviceDescriptionCatalog());
    verifier.setStaticKey(testMakerKey());
    verifier.setTrustedRoots({ testkit::makerRootCertificate() });
    verifier.setThreadCount(threads);
    QObject::connect(&verifier, &R7KELDataVerifier::ready, [&](bool ok, const QString &message, QStringList *list) {
        run.ok = ok;
        run.message = message;
        run.errors = list ? list->size() : 0;
        delete list;
    });
    // On this thread: onStartup runs to the end before it returns.
    run.timing = timed([&] { verifier.onStartup(); });
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 documents = 100000;
    int threads = QThread::idealThreadCount();
    int signThreads = 3;
    int bodyPool = 0;
    bool prepareOnly = false;
    cpu_set_t allCores;
    CPU_ZERO(&allCores);
    sched_getaffinity(0, sizeof(allCores), &allCores);
    cpu_set_t oneCores = allCores;
    QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents") && i + 1 < args.size())
            documents = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--cache") && i + 1 < args.size())
            cacheDir = args.at(++i);
        else if (args.at(i) == QLatin1String("--threads") && i + 1 < args.size())
            threads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--sign-threads") && i + 1 < args.size())
            signThreads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--body-pool") && i + 1 < args.size())
            bodyPool = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--prepare"))
            prepareOnly = true;
        else if (args.at(i) == QLatin1String("--one-cores") && i + 1 < args.size()) {
            if (!parseCores(args.at(++i), &oneCores))
                return fail(QStringLiteral("bad core list ") + args.at(i));
        }
        else
            return fail(QStringLiteral("unknown argument ") + args.at(i));
    }

    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    spec.volumes.clear();
    for (int v = 1; v <= 3; ++v) {
        testkit::VolumeSpec volume;
        volume.number = v;
        spec.volumes << volume;
    }
    const testkit::DeviceBuilder identity(spec);
    // Pooled bodies are never kept: a reported figure needs every document signed.
    const QString zip = QDir(cacheDir).filePath(QStringLiteral("verifier-%1-v%2%3.zip")
                                                    .arg(documents)
                                                    .arg(testkit::DeviceBuilder::version())
                                                    .arg(bodyPool > 0 ? QStringLiteral("-pool%1").arg(bodyPool) : QString()));
    QDir().mkpath(cacheDir);
    if (!QFileInfo::exists(zip)) {
        const QString part = zip + QStringLiteral(".part");
        if (!testkit::DeviceBuilder::writeLarge(spec, documents, part, signThreads, bodyPool) || !QFile::rename(part, zip))
            return fail(QStringLiteral("cannot write the archive ") + zip);
    }
    if (prepareOnly)
        return 0;

    QTemporaryDir temp(QDir(cacheDir).filePath(QStringLiteral("verifier_bench-XXXXXX")));
    if (!temp.isValid())
        return fail(QStringLiteral("no work folder"));
    R7KELDiskCache cache;
    cache.setDataPath(temp.path());
    R7KELDiskCacheItem item;
    item.uniq = identity.uniq();
    item.type = identity.deviceType();
    item.path = zip;
    if (!cache.putToCache(item))
        return fail(QStringLiteral("cannot make the device folder"));

    // The floor's documents are copied out and the archive closed: its
    // directory would otherwise count in the verifier's peak memory.
    int entries = 0;
    std::vector<FloorDocument> floorDocs;
    {
        R7CacheArchive archive;
        if (!archive.open(item.path + QStringLiteral("/cache")))
            return fail(QStringLiteral("cannot open the archive"));
        entries = archive.count();
        floorDocs = floorDocuments(archive, item.uniq, 10000);
    }
    // The peak is then taken again from here (Linux: 5 in clear_refs resets VmHWM).
    malloc_trim(0);
    const QByteArray setUpPeak = procLine("/proc/self/status", "VmHWM");
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    const QByteArray baseRss = procLine("/proc/self/status", "VmRSS");
    // The floor before, between and after the runs: on a shared machine one
    // figure moves by a fifth from minute to minute; the median of three
    // taken around the runs is the one they are set against.
    Timing floors[3];
    const auto floorRun = [&](Timing *timing) { return !floorDocs.empty() && measureFloor(floorDocs, timing); };
    useCores(oneCores);
    if (!floorRun(&floors[0]))
        return fail(QStringLiteral("the floor's checks fail"));
    const Run one = runVerifier(item, 1);
    floorRun(&floors[1]);
    useCores(allCores);
    const Run many = runVerifier(item, threads);
    useCores(oneCores);
    floorRun(&floors[2]);
    double floorCpu[3];
    for (int i = 0; i < 3; ++i)
        floorCpu[i] = floors[i].cpu * 1e6 / double(floorDocs.size());
    double sortedCpu[3] = { floorCpu[0], floorCpu[1], floorCpu[2] };
    std::sort(sortedCpu, sortedCpu + 3);
    const double f = sortedCpu[1];
    const Timing floor = floors[0];
    for (const Run *run : { &one, &many }) {
        if (!run->ok)
            return fail(QStringLiteral("verifier reported %1 errors: %2").arg(run->errors).arg(run->message));
    }

    const double n = double(documents);
    std::printf("machine: %s, %d cores online, load %s\n", procLine("/proc/cpuinfo", "model name").constData(),
                QThread::idealThreadCount(), procLine("/proc/loadavg", "").left(14).constData());
    std::printf("documents %lld, archive entries %d\n", documents, entries);
    std::printf("cores: F and 1 thread on %s, %d threads on %s\n", coreList(oneCores).constData(), threads,
                coreList(allCores).constData());
    std::printf("F    floor (%zu docs)     wall %8.2f us/doc  cpu %8.2f us/doc (median of %.2f, %.2f, %.2f: "
                "before, between, after the runs)\n",
                floorDocs.size(), floor.wall * 1e6 / double(floorDocs.size()), f, floorCpu[0], floorCpu[1],
                floorCpu[2]);
    std::printf("(1)  1 thread   wall %8.2f s  %8.2f us/doc  cpu %8.2f us/doc  cpu/F %.2f\n", one.timing.wall,
                one.timing.wall * 1e6 / n, one.timing.cpu * 1e6 / n, one.timing.cpu * 1e6 / n / f);
    std::printf("(n)  %d threads wall %8.2f s  %8.2f us/doc  cpu %8.2f us/doc  cpu/F %.2f  wall*threads/F %.2f  "
                "speed-up %.2f\n",
                threads, many.timing.wall, many.timing.wall * 1e6 / n, many.timing.cpu * 1e6 / n,
                many.timing.cpu * 1e6 / n / f, many.timing.wall * 1e6 / n * threads / f,
                many.timing.wall > 0 ? one.timing.wall / many.timing.wall : 0.0);
    std::printf("peak RSS (VmHWM) of the runs: %s (RSS before them %s; set-up peak %s)\n",
                procLine("/proc/self/status", "VmHWM").constData(), baseRss.constData(), setUpPeak.constData());
    std::printf("load after: %s\n", procLine("/proc/loadavg", "").left(14).constData());
    return 0;
}

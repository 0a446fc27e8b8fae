// Speed of the sideloader against SQLite floors measured in the same run.
//
//   sideload_bench [--documents N] [--dir FOLDER] [--cache FOLDER] [--threads T] [--body-pool K] [--no-folder]
//                  [--keep-index FILE] [--prepare] [--no-fm]
//
// Set-up (not timed): a cache archive of N signed sale documents over three
// volumes (testkit's large mode), put into a data folder as a cached device.
// The signed archives are kept in the cache folder between runs (by N and the
// builder's version; <build>/bench-data by default): signing is most of the
// set-up's time. --keep-index copies the index (a) made to FILE, to compare
// the rows of two builds.
//   (a)  index rebuild: a sideloader in mode 0 on its thread, do_process to ready;
//   (r)  the same archive's entries read alone (the share of (a) spent reading);
//   (b)  floor: the rows (a) wrote, streamed from its "documents.db" into a fresh
//        one made by R7ProtMem::OpenDB, prepared statements, one transaction;
//   (b2) bulk floor: the same rows into the tables without their indexes, then
//        every index of the schema, in the same transaction;
//   (c)  folder load of one volume's tree of N documents into a new device;
//   (d)  fiscal-memory rebuild of a virtual device's archive of N documents.
// --threads: signing threads of the set-up (3 by default, a shared machine's
// share); --body-pool reuses signed bodies for quick runs (never for reported
// figures); --prepare writes the kept archives and stops, so that the signing
// and the measured runs can be given different cores; --no-fm leaves out (d)
// and its archive.

#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"

#include "AcquisitionRuns.h"
#include "BenchDevices.h"
#include "DeviceBuilder.h"
#include "IndexFloor.h"

#include <R7ProtMem.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <cstdio>
#include <sys/resource.h>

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
    std::fprintf(stderr, "sideload_bench: %s\n", qPrintable(what));
    return 1;
}

QSqlDatabase openDb(const QString &file, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    db.open();
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 documents = 100000;
    int bodyPool = 0;
    int threads = 3;
    bool folderLoad = true;
    bool prepareOnly = false;
    bool fmRebuild = true;
    QString keepIndex;
    QString base;
    QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents") && i + 1 < args.size())
            documents = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            base = args.at(++i);
        else if (args.at(i) == QLatin1String("--cache") && i + 1 < args.size())
            cacheDir = args.at(++i);
        else if (args.at(i) == QLatin1String("--threads") && i + 1 < args.size())
            threads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--body-pool") && i + 1 < args.size())
            bodyPool = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--no-folder"))
            folderLoad = false;
        else if (args.at(i) == QLatin1String("--keep-index") && i + 1 < args.size())
            keepIndex = args.at(++i);
        else if (args.at(i) == QLatin1String("--prepare"))
            prepareOnly = true;
        else if (args.at(i) == QLatin1String("--no-fm"))
            fmRebuild = false;
        else
            return fail(QStringLiteral("unknown argument ") + args.at(i));
    }
    QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/sideload_bench-XXXXXX")
                                      : base + QStringLiteral("/sideload_bench-XXXXXX"));
    if (!temp.isValid())
        return fail(QStringLiteral("no work folder"));

    testkit::DeviceSpec spec = bench::threeVolumeDevice();
    const testkit::DeviceBuilder identity(spec);
    QDir().mkpath(cacheDir);
    // The kept archive's path, written first when missing; empty on failure.
    // The physical device is verifier_bench's (the same spec and file name):
    // one signing serves both benchmarks.
    const auto keptArchive = [&](const testkit::DeviceSpec &wanted, const QString &kind) {
        const QString kept = QDir(cacheDir).filePath(QStringLiteral("%1-%2-v%3%4.zip")
                                                         .arg(kind)
                                                         .arg(documents)
                                                         .arg(testkit::DeviceBuilder::version())
                                                         .arg(bodyPool > 0 ? QStringLiteral("-pool%1").arg(bodyPool)
                                                                           : QString()));
        return bench::keptArchive(kept, wanted, documents, threads, bodyPool);
    };
    // putToCache copies the archive into the device folder.
    const QString zip = keptArchive(spec, QStringLiteral("verifier"));
    if (zip.isEmpty())
        return fail(QStringLiteral("cannot write the archive"));
    testkit::DeviceSpec virtualSpec = spec;
    virtualSpec.flavour = testkit::DeviceFlavour::Virtual;
    virtualSpec.uniq = QByteArrayLiteral("VIR12345678901");
    const testkit::DeviceBuilder virtualIdentity(virtualSpec);
    const QString virtualZip = fmRebuild ? keptArchive(virtualSpec, QStringLiteral("sideload-virtual")) : QString();
    if (fmRebuild && virtualZip.isEmpty())
        return fail(QStringLiteral("cannot write the virtual archive"));
    if (prepareOnly)
        return 0;

    const QString data = temp.filePath(QStringLiteral("data"));
    R7KELDiskCache cache;
    cache.setDataPath(data);
    R7KELDiskCacheItem item;
    item.uniq = identity.uniq();
    item.type = identity.deviceType();
    item.path = zip;
    if (!cache.putToCache(item))
        return fail(QStringLiteral("cannot make the device folder"));
    const QString folder = item.path;

    // (a)
    QString result;
    const Timing a = timed([&] { result = bench::runSideloader(cache, data, 0, folder); });
    if (!result.isEmpty())
        return fail(QStringLiteral("rebuild failed: ") + result);
    if (!keepIndex.isEmpty()
        && (!(QFile::remove(keepIndex) || !QFileInfo::exists(keepIndex))
            || !QFile::copy(folder + QStringLiteral("/documents.db"), keepIndex)))
        return fail(QStringLiteral("cannot keep the index as ") + keepIndex);
    QSqlDatabase rebuilt = openDb(folder + QStringLiteral("/documents.db"), QStringLiteral("rebuilt"));
    QSqlQuery count(rebuilt);
    count.exec(QStringLiteral("SELECT count(*) FROM documents"));
    count.next();
    const qint64 indexed = count.value(0).toLongLong();

    // (r)
    R7CacheArchive archive;
    archive.open(folder + QStringLiteral("/cache"));
    const Timing r = timed([&] {
        for (int i = 0; i < archive.count(); ++i)
            archive.read(i);
    });

    // (b)
    const QString floorFolder = temp.filePath(QStringLiteral("floor"));
    QDir().mkpath(floorFolder);
    {
        R7ProtMem maker;
        maker.SetPath(floorFolder);
        if (!maker.OpenDB())
            return fail(QStringLiteral("cannot make the floor database"));
    }
    QSqlDatabase floorDb = openDb(floorFolder + QStringLiteral("/documents.db"), QStringLiteral("floor"));
    bool copied = false;
    const Timing b = timed([&] {
        floorDb.transaction();
        copied = bench::copyRows(rebuilt, floorDb) && floorDb.commit();
    });
    if (!copied)
        return fail(QStringLiteral("floor insert failed: ") + floorDb.lastError().text());

    // (b2)
    const QString bulkFolder = temp.filePath(QStringLiteral("bulk"));
    QDir().mkpath(bulkFolder);
    QSqlDatabase bulkDb = openDb(bulkFolder + QStringLiteral("/documents.db"), QStringLiteral("bulk"));
    QString bulkError;
    const Timing b2 = timed([&] { copied = bench::bulkInsert(rebuilt, bulkDb, &bulkError); });
    if (!copied)
        return fail(QStringLiteral("bulk floor failed: ") + bulkError);

    // (c)
    Timing c;
    qint64 treeDocuments = 0;
    if (folderLoad) {
        testkit::DeviceSpec one = spec;
        one.volumes = { spec.volumes.first() };
        one.uniq = QByteArrayLiteral("TRE12345678901");
        const QString tree = temp.filePath(QStringLiteral("tree"));
        if (!testkit::DeviceBuilder::writeLargeTree(one, documents, tree, testkit::VolumeFolder(1), threads, bodyPool))
            return fail(QStringLiteral("cannot write the tree"));
        c = timed([&] { result = bench::runSideloader(cache, data, 2, tree + QStringLiteral("/MEDIUM.DAT")); });
        if (!result.isEmpty())
            return fail(QStringLiteral("folder load failed: ") + result);
        treeDocuments = documents;
    }

    // (d)
    Timing dTiming;
    if (fmRebuild) {
        R7KELDiskCacheItem virtualItem;
        virtualItem.uniq = virtualIdentity.uniq();
        virtualItem.type = virtualIdentity.deviceType();
        virtualItem.path = virtualZip;
        if (!cache.putToCache(virtualItem))
            return fail(QStringLiteral("cannot make the virtual device folder"));
        dTiming = timed([&] { result = bench::runSideloader(cache, data, 3, virtualItem.path); });
        if (!result.isEmpty())
            return fail(QStringLiteral("fiscal-memory rebuild failed: ") + result);
    }

    const auto rate = [](qint64 n, const Timing &t) { return t.wall > 0 ? n / t.wall : 0.0; };
    std::printf("machine: %s, %d cores online, load %s\n", procLine("/proc/cpuinfo", "model name").constData(),
                QThread::idealThreadCount(), procLine("/proc/loadavg", "").left(14).constData());
    std::printf("documents %lld, archive entries %d, indexed %lld\n", documents, archive.count(), indexed);
    std::printf("(a)  rebuild      wall %8.2f s  cpu %8.2f s  %9.0f docs/s\n", a.wall, a.cpu, rate(indexed, a));
    std::printf("(r)  read alone   wall %8.2f s  cpu %8.2f s  share of (a) %.1f %%\n", r.wall, r.cpu,
                a.wall > 0 ? 100.0 * r.wall / a.wall : 0.0);
    const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0.0; };
    std::printf("(b)  floor        wall %8.2f s  cpu %8.2f s  %9.0f docs/s  (a)/(b)  wall %.2f  cpu %.2f\n", b.wall,
                b.cpu, rate(indexed, b), ratio(a.wall, b.wall), ratio(a.cpu, b.cpu));
    std::printf("(b2) bulk floor   wall %8.2f s  cpu %8.2f s  %9.0f docs/s  (a)/(b2) wall %.2f  cpu %.2f\n", b2.wall,
                b2.cpu, rate(indexed, b2), ratio(a.wall, b2.wall), ratio(a.cpu, b2.cpu));
    if (folderLoad)
        std::printf("(c)  folder load  wall %8.2f s  cpu %8.2f s  %9.0f docs/s\n", c.wall, c.cpu,
                    rate(treeDocuments, c));
    if (fmRebuild)
        std::printf("(d)  fiscal-memory rebuild  wall %8.2f s  cpu %8.2f s  %9.0f docs/s\n", dTiming.wall,
                    dTiming.cpu, rate(documents, dTiming));
    std::printf("peak RSS (VmHWM): %s\n", procLine("/proc/self/status", "VmHWM").constData());
    rebuilt.close();
    floorDb.close();
    bulkDb.close();
    return 0;
}

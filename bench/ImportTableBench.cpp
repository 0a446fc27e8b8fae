// The import of a device whose archive carries a time-stamp table, and the
// import's check of the entries besides the documents, each next to its
// peer measured in the same run.
//
//   import_table_bench [--documents N] [--kind virtual|physical] [--cache FOLDER] [--dir FOLDER]
//                      [--threads T] [--body-pool K] [--repeat R] [--rounds M] [--no-import] [--prepare]
//
// Set-up (not measured): a device's cache archive of N signed documents over
// three volumes (testkit's large mode; the virtual device is sideload_bench's
// and the physical one verifier_bench's, kept in the cache folder between
// runs under the same names), and a copy of it with "timestamps.json"
// appended: one element per document, at its entry's time + 600 s, about 58
// bytes an element.
//   (i)  the import of the copy as a new device (mode 1 on a thread of its
//        own), in a child process of its own: wall and CPU time, peak
//        resident size (VmHWM);
//   (i0) peer: the same import of the archive without the table;
//   (l)  the table's loading alone, in a child process: the same figures;
//   (c0) the check of the copy's entries besides the documents as it was
//        made before: each read whole with the bound of its kind (16 MiB,
//        512 MiB under "FMEM/"; an entry stated larger fails at once);
//   (c)  the same entries streamed through their CRC, as the import checks
//        them now (the table's entry is judged by its loading: skipped);
//   (c+) (c) with the table's entry streamed too;
//   (w)  floor: the walk over the directory that every check makes, alone.
// (c0), (c), (c+) and (w) run on the standard physical test device's export
// as well, repeated R times (it checks in microseconds). CPU times are this
// process's, for the checks taken as the best of three rounds.
// --rounds: (i0) and (i) run in turn M times (2 by default), each figure
// printed, so that a change in the machine's load shows. --prepare writes
// the kept archives and stops; --no-import leaves out (i), (i0) and (l).

#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELTimestampDB.h"

#include "AcquisitionRuns.h"
#include "BenchDevices.h"
#include "BenchProcess.h"
#include "DeviceBuilder.h"

#include <R7ProtMem.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

int fail(const QString &what)
{
    std::fprintf(stderr, "import_table_bench: %s\n", qPrintable(what));
    return 1;
}

struct Figures
{
    double wall = 0;
    double cpu = 0;
    qint64 peakKb = -1;
};

Figures measured(const std::function<void()> &work)
{
    QElapsedTimer wall;
    const double cpu = bench::cpuSeconds();
    wall.start();
    work();
    return { wall.nsecsElapsed() / 1e9, bench::cpuSeconds() - cpu, bench::peakRssKb() };
}

// The figures a child printed on its last line: "wall cpu peak".
Figures childFigures(const QStringList &args, QString *error)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = QStringLiteral("child %1 failed").arg(args.join(QLatin1Char(' ')));
        return {};
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 3) {
        *error = QStringLiteral("child %1 printed no figures").arg(args.join(QLatin1Char(' ')));
        return {};
    }
    return { fields[0].toDouble(), fields[1].toDouble(), fields[2].toLongLong() };
}

void printFigures(const Figures &f)
{
    std::printf("%.3f %.3f %lld\n", f.wall, f.cpu, f.peakKb);
}

// Child: one import of `zip` as a new device into a fresh data folder.
int childImport(const QStringList &args)
{
    const QString zip = args.at(0);
    QTemporaryDir temp(args.at(1) + QStringLiteral("/import-XXXXXX"));
    R7KELDiskCache cache;
    cache.setDataPath(temp.filePath(QStringLiteral("data")));
    R7KELDiskCacheItem item;
    item.uniq = args.at(2);
    item.type = args.at(3).toInt();
    QString result;
    const Figures f = measured([&] { result = bench::runSideloader(cache, temp.path(), 1, zip, item); });
    if (!result.isEmpty())
        return fail(QStringLiteral("import: ") + result);
    printFigures(f);
    return 0;
}

// Child: the table of `zip` loaded as the import loads it.
int childTable(const QString &zip)
{
    R7CacheArchive archive;
    if (!archive.open(zip))
        return fail(QStringLiteral("cannot open ") + zip);
    const int at = archive.indexOf(QStringLiteral("timestamps.json"));
    R7KELTimestampDB table;
    R7KELTimestampDB::Read read = R7KELTimestampDB::Read::Unreadable;
    const Figures f = measured([&] {
        const std::unique_ptr<QIODevice> stream = archive.openEntry(at);
        if (stream)
            read = table.load(*stream, [&](const QString &name) { return archive.indexOf(name); }, archive.count());
    });
    if (read != R7KELTimestampDB::Read::Table)
        return fail(QStringLiteral("the table did not load"));
    std::fprintf(stderr, "table: %d names\n", table.size());
    printFigures(f);
    return 0;
}

// The entries the import checks besides the journal documents, as indexes.
std::vector<int> otherEntries(const R7CacheArchive &archive)
{
    R7ProtMem paths;
    std::vector<int> others;
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        if (name.endsWith(QLatin1Char('/')))
            continue;
        const int slash = name.indexOf(QLatin1Char('/'));
        bool volume = false;
        name.leftRef(slash).toInt(&volume);
        if (!(volume && paths.validatePMFilePath(name.toUpper())))
            others.push_back(i);
    }
    return others;
}

enum class Check { Walk, WholeRead, Streamed, StreamedWithTable };

// One check as the import makes it: the walk over every entry (its name and
// whether it is a document), then the work on the others. Returns the
// entries that failed.
int checkOnce(const R7CacheArchive &archive, Check kind)
{
    const std::vector<int> others = otherEntries(archive);
    int failed = 0;
    for (const int i : others) {
        const QString name = archive.entry(i).name;
        bool sound = true;
        if (kind == Check::WholeRead) {
            const bool fiscal = name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive);
            sound = bool(archive.read(i, fiscal ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                                                : R7CacheArchive::kMaxEntryBytes));
        } else if (kind == Check::StreamedWithTable
                   || (kind == Check::Streamed && name != QLatin1String("timestamps.json"))) {
            sound = archive.check(i);
        }
        failed += sound ? 0 : 1;
    }
    return failed;
}

// CPU seconds of `repeat` checks, the best of three rounds; the failures of one.
double checkCpu(const QString &zip, Check kind, int repeat, int *failed)
{
    R7CacheArchive archive;
    if (!archive.open(zip))
        return -1;
    double best = -1;
    for (int round = 0; round < 3; ++round) {
        const double cpu = bench::cpuSeconds();
        for (int r = 0; r < repeat; ++r)
            *failed = checkOnce(archive, kind);
        const double spent = bench::cpuSeconds() - cpu;
        best = best < 0 ? spent : std::min(best, spent);
    }
    return best;
}

void printChecks(const char *what, const QString &zip, int repeat)
{
    std::printf("%s (%d check%s a round)\n", what, repeat, repeat == 1 ? "" : "s");
    const struct
    {
        Check kind;
        const char *label;
    } rows[] = {
        { Check::Walk, "(w)  floor: the walk alone" },
        { Check::WholeRead, "(c0) whole reads, bounded" },
        { Check::Streamed, "(c)  streamed, table judged by its loading" },
        { Check::StreamedWithTable, "(c+) streamed, table too" },
    };
    for (const auto &row : rows) {
        int failed = 0;
        const double cpu = checkCpu(zip, row.kind, repeat, &failed);
        std::printf("  %-44s cpu %8.4f s  entries failed %d\n", row.label, cpu, failed);
    }
}

// The archive with "timestamps.json" appended: an element per document.
bool withTable(const QString &from, const QString &to)
{
    QByteArray json = "{\"timestampdb\":[";
    {
        R7CacheArchive archive;
        if (!archive.open(from))
            return false;
        R7ProtMem paths;
        json.reserve(archive.count() * 60);
        bool first = true;
        for (int i = 0; i < archive.count(); ++i) {
            const R7CacheArchive::Entry e = archive.entry(i);
            if (!paths.validatePMFilePath(e.name.toUpper()))
                continue;
            json += (first ? "" : ",\n") + QByteArray("{\"f\":\"") + e.name.toLatin1() + "\",\"t\":"
                + QByteArray::number(e.mtime + 600) + '}';
            first = false;
        }
    }
    json += "]}\n";
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    R7CacheArchive::Writer writer;
    return QFile::copy(from, part) && writer.append(part)
        && writer.add(QStringLiteral("timestamps.json"), json, QDateTime::currentDateTimeUtc()) && writer.close()
        && QFile::rename(part, to);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--child-import"))
        return childImport(args.mid(2));
    if (args.size() == 3 && args.at(1) == QLatin1String("--child-table"))
        return childTable(args.at(2));
    qint64 documents = 2000000;
    QString kind = QStringLiteral("virtual");
    int threads = 3;
    int bodyPool = 0;
    int repeat = 2000;
    int rounds = 2;
    bool import = true;
    bool prepareOnly = false;
    QString base = QDir::tempPath();
    QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    for (int i = 1; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args.at(i) == QLatin1String("--documents") && value)
            documents = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--kind") && value)
            kind = args.at(++i);
        else if (args.at(i) == QLatin1String("--cache") && value)
            cacheDir = args.at(++i);
        else if (args.at(i) == QLatin1String("--dir") && value)
            base = args.at(++i);
        else if (args.at(i) == QLatin1String("--threads") && value)
            threads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--body-pool") && value)
            bodyPool = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--repeat") && value)
            repeat = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--rounds") && value)
            rounds = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--no-import"))
            import = false;
        else if (args.at(i) == QLatin1String("--prepare"))
            prepareOnly = true;
        else
            return fail(QStringLiteral("unknown argument ") + args.at(i));
    }
    if (kind != QLatin1String("virtual") && kind != QLatin1String("physical"))
        return fail(QStringLiteral("--kind is virtual or physical"));

    // The specs and file names of sideload_bench and verifier_bench: one
    // signing serves all three.
    testkit::DeviceSpec spec = bench::threeVolumeDevice();
    if (kind == QLatin1String("virtual")) {
        spec.flavour = testkit::DeviceFlavour::Virtual;
        spec.uniq = QByteArrayLiteral("VIR12345678901");
    }
    const testkit::DeviceBuilder identity(spec);
    QDir().mkpath(cacheDir);
    const QString stem = QDir(cacheDir).filePath(
        QStringLiteral("%1-%2-v%3%4")
            .arg(kind == QLatin1String("virtual") ? QStringLiteral("sideload-virtual") : QStringLiteral("verifier"))
            .arg(documents)
            .arg(testkit::DeviceBuilder::version())
            .arg(bodyPool > 0 ? QStringLiteral("-pool%1").arg(bodyPool) : QString()));
    const QString zip = stem + QStringLiteral(".zip");
    const QString stamped = stem + QStringLiteral("-timestamps.zip");
    if (bench::keptArchive(zip, spec, documents, threads, bodyPool).isEmpty())
        return fail(QStringLiteral("cannot write ") + zip);
    if (!QFileInfo::exists(stamped) && !withTable(zip, stamped))
        return fail(QStringLiteral("cannot write ") + stamped);
    const QString standard = QDir(cacheDir).filePath(
        QStringLiteral("import-standard-v%1.zip").arg(testkit::DeviceBuilder::version()));
    if (!QFileInfo::exists(standard)) {
        const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        if (!device.writeExportZip(standard))
            return fail(QStringLiteral("cannot write ") + standard);
    }
    if (prepareOnly)
        return 0;

    std::printf("machine: %d cores online, load %s\n", QThread::idealThreadCount(), bench::loadAverages().constData());
    std::printf("%lld documents (%s device); archive %.1f MB, with the table %.1f MB\n", documents, qPrintable(kind),
                QFileInfo(zip).size() / 1e6, QFileInfo(stamped).size() / 1e6);
    if (import) {
        QString error;
        const QStringList item { identity.uniq(), QString::number(identity.deviceType()) };
        const auto line = [](const char *label, const Figures &f) {
            std::printf("%-36s wall %8.2f s  cpu %8.2f s  peak RSS %8.1f MB  (load %s)\n", label, f.wall, f.cpu,
                        f.peakKb / 1024.0, bench::loadAverages().constData());
            std::fflush(stdout);
        };
        for (int round = 0; round < rounds && error.isEmpty(); ++round) {
            const Figures i0
                = childFigures(QStringList { QStringLiteral("--child-import"), zip, base } + item, &error);
            line("(i0) peer: import without the table", i0);
            const Figures i
                = childFigures(QStringList { QStringLiteral("--child-import"), stamped, base } + item, &error);
            line("(i)  import with the table", i);
            std::printf("     the table adds: wall %+.2f s, cpu %+.2f s, peak RSS %+.1f MB\n", i.wall - i0.wall,
                        i.cpu - i0.cpu, (i.peakKb - i0.peakKb) / 1024.0);
        }
        const Figures l = childFigures({ QStringLiteral("--child-table"), stamped }, &error);
        if (!error.isEmpty())
            return fail(error);
        line("(l)  the table's loading alone", l);
    }
    printChecks("check of the entries besides the documents, the archive with the table", stamped, 1);
    printChecks("the same, the standard test device's export", standard, repeat);
    return 0;
}

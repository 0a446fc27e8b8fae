/*
 * Carries out the measured steps of a run, each as a function that returns a process exit code. A
 * Layout turns the data folder, the document count and the sale lines into paths, and the steps
 * are chained through those paths: prepare makes the signed fixture, readout fills a device folder
 * from it, reread and export start from that folder, import reads the exported ZIP, and the
 * archive step opens the imported cache unless it is given a ZIP. A step times the product with
 * measure(), times a floor doing comparable plain work, and prints a Figure as a RESULT line for
 * the parent process. The readout steps also start this same program with --serve and talk to it
 * through its pipes.
 */
#include "ScaleSteps.h"

#include "AcquisitionRuns.h"
#include "BenchProcess.h"
#include "FspFloor.h"
#include "IndexFloor.h"

#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELExportArchiveThreaded.h"
#include "R7KELReadout.h"

#include "DeviceBuilder.h"
#include "DeviceSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>
#include <random>
#include <unistd.h>

namespace scale {

// The name holds everything that decides the content: document count, sale lines and the builder's
// version. A change in one of them gives another name, so prepare() signs a new device instead of
// reusing one that does not match. 200000 documents of 5 lines give "device-200000-lines5-v"
// followed by the version.
QString Layout::fixture() const
{
    return QDir(data).filePath(QStringLiteral("device-%1-lines%2-v%3.zip")
                                   .arg(documents)
                                   .arg(saleLines)
                                   .arg(testkit::DeviceBuilder::version()));
}

// One folder for each pair of document count and sale lines, such as "n200000-lines5", so the
// products of different sizes do not overwrite each other. The fixture stays outside it, directly
// in the data folder.
QString Layout::sizeFolder() const
{
    return QDir(data).filePath(QStringLiteral("n%1-lines%2").arg(documents).arg(saleLines));
}

QString Layout::readoutData() const
{
    return sizeFolder() + QStringLiteral("/readout");
}

QString Layout::exportZip() const
{
    return sizeFolder() + QStringLiteral("/export.zip");
}

QString Layout::importData() const
{
    return sizeFolder() + QStringLiteral("/import");
}

// Holds only the files the floors write. The orchestrating process deletes it after each size, so
// nothing a later step needs may be put here.
QString Layout::scratch() const
{
    return sizeFolder() + QStringLiteral("/scratch");
}

// The steps keep one device in a data folder, so the first folder by name under "cache" is that
// device. The result is empty when there is none, and callers must check for that before they
// append a file name.
QString Layout::deviceFolder(const QString &dataFolder)
{
    const QStringList folders
        = QDir(dataFolder + QStringLiteral("/cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return folders.isEmpty() ? QString() : dataFolder + QStringLiteral("/cache/") + folders.first();
}

// The 64-bit counts travel as doubles because JSON numbers are doubles in Qt; they stay exact up
// to 2^53, far above any document or kB count here. The keys must match those in fromJson().
QJsonObject Figure::toJson() const
{
    return { { QStringLiteral("step"), step },
             { QStringLiteral("seconds"), seconds },
             { QStringLiteral("units"), double(units) },
             { QStringLiteral("unitName"), unitName },
             { QStringLiteral("floorName"), floorName },
             { QStringLiteral("floorSeconds"), floorSeconds },
             { QStringLiteral("rssGrowthKb"), double(rssGrowthKb) },
             { QStringLiteral("load"), load },
             { QStringLiteral("note"), note } };
}

// A missing key gives zero or an empty string, not an error, so a key renamed on one side only
// would show up as an empty cell in the table.
Figure Figure::fromJson(const QJsonObject &o)
{
    Figure f;
    f.step = o.value(QStringLiteral("step")).toString();
    f.seconds = o.value(QStringLiteral("seconds")).toDouble();
    f.units = qint64(o.value(QStringLiteral("units")).toDouble());
    f.unitName = o.value(QStringLiteral("unitName")).toString();
    f.floorName = o.value(QStringLiteral("floorName")).toString();
    f.floorSeconds = o.value(QStringLiteral("floorSeconds")).toDouble();
    f.rssGrowthKb = qint64(o.value(QStringLiteral("rssGrowthKb")).toDouble());
    f.load = o.value(QStringLiteral("load")).toString();
    f.note = o.value(QStringLiteral("note")).toString();
    return f;
}

// The parent splits the child's output at newlines and recognises a figure by the "RESULT "
// prefix, so the JSON has to be compact, on a single line. The flush makes it appear at once,
// since stdout to a pipe is block-buffered.
void emitFigure(const Figure &figure)
{
    std::printf("RESULT %s\n", QJsonDocument(figure.toJson()).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

namespace {

// Returns 1 so that a step can report and leave in one statement, with the value serving as its
// exit code. The text goes to stderr, which the parent forwards untouched, so it is not mixed with
// the RESULT lines.
int fail(const QString &what)
{
    std::fprintf(stderr, "scale_run: %s\n", qPrintable(what));
    return 1;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

// Reads a file once, so that the product and its floor both find it in the
// page cache.
void warm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The block is reused and its content dropped; only the pass through the page cache matters. A
    // file that does not open is skipped silently, and the step that needs it meets the error
    // itself.
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (file.read(block.data(), block.size()) > 0) {
    }
}

// A folder that does not exist counts as removed, so a first run passes here as well as a repeated
// one.
bool removeFolder(const QString &folder)
{
    return !QFileInfo::exists(folder) || QDir(folder).removeRecursively();
}

} // namespace

// The order matters: the peak is reset first, then the current size is read, so the growth covers
// the work alone. With 50 000 kB at the start and a peak of 350 000 kB the growth is 300 000 kB,
// printed as 293.0 MB. The load averages are read outside the timed part.
Measured measure(const std::function<void()> &work)
{
    Measured m;
    const QByteArray before = bench::loadAverages();
    const bool reset = bench::resetPeakRss();
    const qint64 start = bench::rssKb();
    m.seconds = timed(work);
    // Without a successful reset the peak could date from before the work, so growthKb then keeps
    // its default value.
    if (reset)
        m.growthKb = bench::peakRssKb() - start;
    m.load = QString::fromLatin1(before + " / " + bench::loadAverages());
    return m;
}

// Fills in what measure() knows. The caller still has to add the floor's name and seconds and the
// note; a floor left at zero is printed as "-" in the table.
Figure figure(const QString &step, const Measured &m, qint64 units)
{
    Figure f;
    f.step = step;
    f.seconds = m.seconds;
    f.units = units;
    f.rssGrowthKb = m.growthKb;
    f.load = m.load;
    return f;
}

// Does nothing when the fixture is already there, which is what makes later runs at the same size
// start quickly.
bool prepare(const Layout &layout)
{
    const QString kept = layout.fixture();
    if (QFileInfo::exists(kept))
        return true;
    QDir().mkpath(layout.data);
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    testkit::VolumeSpec volume;
    // The device gets a single volume. serve() depends on this: it drops the leading folder of
    // journal paths, and the files of two volumes would then fall on the same names.
    volume.number = 1;
    spec.volumes = { volume };
    spec.saleLines = layout.saleLines;
    // Signing goes to a ".part" name in the same folder and is renamed only when complete. An
    // interrupted set-up therefore leaves no file under the final name that the check above would
    // take for a finished fixture.
    const QString part = kept + QStringLiteral(".part");
    std::printf("set-up: signing %lld documents on %d threads...\n", layout.documents, layout.threads);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    if (!testkit::DeviceBuilder::writeLarge(spec, layout.documents, part, layout.threads) || !QFile::rename(part, kept))
        return false;
    std::printf("set-up: %s written in %.1f s (load %s)\n", qPrintable(kept), clock.nsecsElapsed() / 1e9,
                bench::loadAverages().constData());
    return true;
}

// Loads the whole fixture into a tree, starts the simulator on it and stays until its standard
// input ends. It runs as a child process of startServer(), and its first line on stdout must be
// the port.
int serve(const QString &fixture)
{
    R7CacheArchive archive;
    if (!archive.open(fixture))
        return fail(QStringLiteral("cannot open ") + fixture);
    // What the device serves: its fiscal memory and the journal of its one
    // volume, as "EJ0/...".
    testkit::SimTree tree;
    for (int i = 0; i < archive.count(); ++i) {
        const R7CacheArchive::Entry entry = archive.entry(i);
        QString path = entry.name;
        // Fiscal memory paths are kept as they are; others lose their first component, so
        // "VOLUME/EJ0/x" becomes "EJ0/x". A name without a slash is unchanged, because indexOf()
        // then gives -1 and mid(0) is the whole name.
        if (!path.startsWith(QLatin1String("FMEM/")))
            path = path.mid(path.indexOf(QLatin1Char('/')) + 1);
        // One entry that cannot be read, or is refused under this size limit, ends the server
        // before it prints a port. A partly filled tree would make both the readout and its floor
        // look too fast.
        const auto bytes = archive.read(i, R7CacheArchive::kMaxFiscalMemoryEntryBytes);
        if (!bytes)
            return fail(QStringLiteral("cannot read ") + entry.name);
        // The entry's own time is passed on, so each start of the server from the same fixture
        // presents the same file times. The re-read needs this to find the device unchanged.
        tree.addFile(path, *bytes, quint32(entry.mtime));
    }
    archive.close();
    testkit::SimOptions options;
    // A readout at the large sizes can take very long and send very many requests, so the limits
    // are set to a day and to the largest 64-bit count.
    options.maxSeconds = 24 * 3600;
    options.maxRequests = std::numeric_limits<quint64>::max();
    options.keepLog = false;
    testkit::DeviceSimulator sim(std::move(tree), options);
    const quint16 port = sim.start(testkit::DeviceSimulator::Front::Udp);
    if (port == 0)
        return fail(QStringLiteral("the simulator did not start"));
    // startServer() parses exactly this form, "port " and a number. Without the flush the line
    // would stay in the buffer of the pipe while the parent waits for it.
    std::printf("port %u\n", unsigned(port));
    std::fflush(stdout);
    // Until the readout closes the pipe.
    char byte;
    // read() returns 0 once the parent has closed its end of the pipe, and also when the parent
    // has died, so the server does not outlive the run. Bytes that do arrive are ignored.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::fprintf(stderr, "simulator: %llu requests\n", static_cast<unsigned long long>(sim.totalRequests()));
    return 0;
}

namespace {

// The simulator serving the fixture in a process of its own; its port, or 0
// when it did not start.
int startServer(const Layout &layout, QProcess *server)
{
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve"), layout.fixture() });
    QByteArray line;
    // The wait has no time limit, since loading a large fixture comes before the port line. The
    // line may arrive in pieces, so they are gathered until a newline; if the server exits first,
    // the loop ends as well.
    while (server->waitForReadyRead(-1) || server->state() == QProcess::Running) {
        line += server->readAll();
        if (line.contains('\n'))
            break;
    }
    // "port 40123" gives 40123. Any other output, or none, gives 0, which callers treat as a
    // failed start.
    return line.startsWith("port ") ? line.mid(5).trimmed().toInt() : 0;
}

// The item reached as the simulator on 127.0.0.1 at `port` (FSP over UDP).
R7KELDiskCacheItem atPort(R7KELDiskCacheItem item, int port)
{
    // The item is taken by value, so the caller's own is not changed; only the connection fields
    // are replaced and the identity of the device is kept.
    item.commType = 1;
    item.proto = 0;
    item.ip = QStringLiteral("127.0.0.1");
    item.port = port;
    return item;
}

// Phase 1 and 2 of `item` as the readout dialog runs them, measured, into the
// data folder; then the simulator is told to stop. False (and said why)
// when a phase failed.
bool measuredReadout(const QString &what, R7KELDiskCacheItem &item, R7KELDiskCache &cache, const QString &data,
                     QProcess &server, Measured *m)
{
    // The result is declared outside the lambda because measure() passes nothing back from the
    // work. Only runFirstReadout() is inside the measured part; stopping the server is not.
    bench::FirstReadout readout;
    *m = measure([&] { readout = bench::runFirstReadout(item, cache, data); });
    // Closing the channel is the stop signal serve() waits for. It is done before the result is
    // looked at, so the server is stopped after a failed phase too, and it has up to 60 s to print
    // its request count and exit.
    server.closeWriteChannel();
    server.waitForFinished(60000);
    if (readout.ok())
        return true;
    fail(QStringLiteral("%1: %2 %3 / %4 %5")
             .arg(what)
             .arg(readout.phase1.status)
             .arg(readout.phase1.message)
             .arg(readout.phase2.status)
             .arg(readout.phase2.message));
    return false;
}

// The simulator started and the FSP floor measured against it: the
// listings, and with `fetch` every fetch. The simulator's port, or 0 (and
// said why) on a failure.
int serveAndMeasureFloor(const Layout &layout, QProcess *server, bool fetch, bench::FspFloorCount *count,
                         double *floorSeconds)
{
    // The process belongs to the caller and is still running when this returns, because the
    // measured readout uses the same simulator and port as the floor.
    const int port = startServer(layout, server);
    if (port == 0) {
        fail(QStringLiteral("the simulator gave no port"));
        return 0;
    }
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(port);
    const int kind = testkit::DeviceSimulator::sessionKind(testkit::DeviceSimulator::Front::Udp);
    bool ok = false;
    *floorSeconds = timed([&] {
        // Fetching everything is the floor of a first readout. An unchanged device needs the
        // listings only, so a floor with fetches would flatter the re-read.
        ok = fetch ? bench::fspOnly(address, kind, count) : bench::fspListingsOnly(address, kind, count);
    });
    if (!ok) {
        fail(QStringLiteral("the FSP floor failed"));
        return 0;
    }
    // The floor's file list is freed but its pages stay with the process;
    // unless they go back, the readout reuses them and its growth reads
    // short by the size of that list (~300 MB at 2 M documents).
    malloc_trim(0);
    return port;
}

} // namespace

// The floor runs first, against the same simulator, and then the product reads the device into an
// empty data folder. That folder is left in place for the reread and export steps.
int readoutStep(const Layout &layout)
{
    QProcess server;
    bench::FspFloorCount count;
    double floorSeconds = 0;
    const int portNumber = serveAndMeasureFloor(layout, &server, true, &count, &floorSeconds);
    if (portNumber == 0)
        return 1;

    const QString data = layout.readoutData();
    // A device left from an earlier run would turn this into a re-read with little to fetch, so
    // the folder is emptied first.
    if (!removeFolder(data) || !QDir().mkpath(data + QStringLiteral("/cache")))
        return fail(QStringLiteral("cannot make ") + data);
    R7KELDiskCache cache;
    cache.setDataPath(data);
    R7KELDiskCacheItem item = atPort(R7KELDiskCacheItem(), portNumber);
    // The identity comes from the same standardPhysical() specification that prepare() builds the
    // fixture from, so item and served device belong together.
    item.uniq = QString::fromLatin1(testkit::DeviceBuilder::standardPhysical().uniq);
    Measured m;
    if (!measuredReadout(QStringLiteral("readout"), item, cache, data, server, &m))
        return 1;
    Figure f = figure(QStringLiteral("readout (FSP/UDP, loopback)"), m, layout.documents);
    f.floorName = QStringLiteral("FSP only");
    f.floorSeconds = floorSeconds;
    // The files and bytes are those counted by the floor; MB here means 10^6 bytes.
    f.note = QStringLiteral("%1 files, %2 MB fetched").arg(count.files).arg(count.bytes / 1e6, 0, 'f', 1);
    emitFigure(f);
    return 0;
}

// A re-read of the device the readout step left, unchanged since: the scan
// lists every directory and fetches nothing. The step leaves the folder as
// it found it, so it can be run again and again (and alternated with another
// build's) on the same data.
int rereadStep(const Layout &layout)
{
    const QString data = layout.readoutData();
    const QString device = Layout::deviceFolder(data);
    if (device.isEmpty())
        return fail(QStringLiteral("no device read out under ") + data + QStringLiteral(" (run the readout step)"));
    const QString archive = device + QStringLiteral("/cache");
    const QFileInfo before(archive);
    QProcess server;
    bench::FspFloorCount listed;
    double floorSeconds = 0;
    const int port = serveAndMeasureFloor(layout, &server, false, &listed, &floorSeconds);
    if (port == 0)
        return 1;
    // Both the product and (through the readout's backup copy) the floor
    // find the archive in the page cache.
    warm(archive);

    R7KELDiskCache cache;
    cache.setDataPath(data);
    const QList<R7KELDiskCacheItem> items = cache.query();
    // The item to read again is taken with first(), so exactly one device must be known; with
    // more, the readout could be aimed at one the simulator does not serve.
    if (items.size() != 1)
        return fail(QStringLiteral("%1 devices under %2").arg(items.size()).arg(data));
    // The simulator gets its port anew at each start, so the address kept from the first readout
    // cannot be relied on and is replaced.
    R7KELDiskCacheItem item = atPort(items.first(), port);
    Measured m;
    if (!measuredReadout(QStringLiteral("re-read"), item, cache, data, server, &m))
        return 1;
    const QFileInfo after(archive);
    if (after.size() != before.size())
        return fail(QStringLiteral("the re-read changed the archive: %1 -> %2 bytes").arg(before.size()).arg(after.size()));
    Figure f = figure(QStringLiteral("re-read, unchanged (FSP/UDP, loopback)"), m, layout.documents);
    f.floorName = QStringLiteral("FSP listings only");
    f.floorSeconds = floorSeconds;
    f.note = QStringLiteral("%1 files listed, none fetched; phase 2 ends with its 1 s pause").arg(listed.files);
    emitFigure(f);
    return 0;
}

// Exports the device of the readout step to a ZIP, which is left for the import step. The cache
// file is read in advance, so neither the export nor the plain copy pays for the disk reads alone.
int exportStep(const Layout &layout)
{
    const QString device = Layout::deviceFolder(layout.readoutData());
    if (device.isEmpty())
        return fail(QStringLiteral("no device read out under ") + layout.readoutData());
    const QString source = device + QStringLiteral("/cache");
    warm(source);
    QFile::remove(layout.exportZip());
    bool ok = false;
    QString message;
    const Measured m = measure([&] {
        QThread thread;
        auto *worker = new R7KELExportArchiveThreaded;
        worker->setSourcePath(device);
        worker->setTargetPath(layout.exportZip());
        QEventLoop loop;
        // The worker lives in the thread, so it is deleted through deleteLater() as the thread
        // finishes, not from this thread.
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // With the loop as context object, a signal emitted in the worker's thread is queued and
        // the lambda runs here, where the captured variables and the loop live. The loop must
        // already be running when quit() is called; an earlier quit() has no effect.
        QObject::connect(worker, &R7KELExportArchiveThreaded::ready, &loop, [&](bool status, const QString &text) {
            ok = status;
            message = text;
            loop.quit();
        });
        worker->moveToThread(&thread);
        thread.start();
        worker->onStartup();
        loop.exec();
        // The thread must have ended before its QThread object goes out of scope. Its shutdown is
        // inside the measured time.
        thread.quit();
        thread.wait();
    });
    if (!ok)
        return fail(QStringLiteral("export: ") + message);
    // The floor: the same bytes copied through user space.
    QDir().mkpath(layout.scratch());
    const QString copy = layout.scratch() + QStringLiteral("/copy");
    const double floorSeconds = timed([&] {
        // Both files are closed when the lambda ends, so their last buffered writes are part of
        // the floor's time.
        QFile in(source);
        QFile out(copy);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray block(1 << 20, Qt::Uninitialized);
        qint64 n;
        while ((n = in.read(block.data(), block.size())) > 0)
            out.write(block.constData(), n);
    });
    QFile::remove(copy);
    Figure f = figure(QStringLiteral("export to ZIP"), m, layout.documents);
    f.floorName = QStringLiteral("copy of the cache file");
    f.floorSeconds = floorSeconds;
    f.note = QStringLiteral("%1 MB").arg(QFileInfo(layout.exportZip()).size() / 1e6, 0, 'f', 1);
    emitFigure(f);
    return 0;
}

// Imports the exported ZIP into an empty data folder, then checks the new index by its row counts
// and uses its rows for the floor. The archive step and the lists take the device this leaves.
int importStep(const Layout &layout)
{
    const QString data = layout.importData();
    if (!removeFolder(data) || !QDir().mkpath(data + QStringLiteral("/cache")))
        return fail(QStringLiteral("cannot make ") + data);
    warm(layout.exportZip());
    R7KELDiskCache cache;
    cache.setDataPath(data);
    R7KELDiskCacheItem item;
    QString result;
    double guiSeconds = 0;
    const Measured m = measure([&] {
        // The main window reads the archive's description in its own thread
        // before it starts the import.
        guiSeconds = timed([&] {
            // An archive that does not open or has no device.json leaves the object empty, and the
            // step goes on to the sideloader. This reading is timed by itself for the note, but it
            // also counts in the figure of the whole import.
            R7CacheArchive archive;
            QJsonObject object;
            if (archive.open(layout.exportZip())) {
                const auto bytes = archive.read(QStringLiteral("device.json"));
                if (bytes)
                    object = QJsonDocument::fromJson(*bytes).object();
            }
            item.fromJson(object);
        });
        result = bench::runSideloader(cache, data, 1, layout.exportZip(), item);
    });
    // An empty string means success; any text is the error message.
    if (!result.isEmpty())
        return fail(QStringLiteral("import: ") + result);
    const QString device = Layout::deviceFolder(data);
    // The connection has a name of its own, which keeps it apart from the default connection and
    // from "bulk". It stays open because bulkInsert() reads the rows from it.
    QSqlDatabase imported = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("imported"));
    imported.setDatabaseName(device + QStringLiteral("/documents.db"));
    imported.open();
    QSqlQuery rows(imported);
    rows.exec(QStringLiteral("SELECT (SELECT count(*) FROM documents), (SELECT count(*) FROM sale)"));
    rows.next();
    const qint64 documents = rows.value(0).toLongLong();
    const qint64 lines = rows.value(1).toLongLong();
    // Ends the SELECT, so that no active statement keeps a read lock on the database while the
    // rows are copied.
    rows.finish();

    QDir().mkpath(layout.scratch());
    const QString floorFile = layout.scratch() + QStringLiteral("/bulk.db");
    // A file left by an interrupted run would already hold rows, and the floor has to start from
    // an empty database.
    QFile::remove(floorFile);
    double floorSeconds = 0;
    {
        // The inner scope destroys this handle before removeDatabase() is called; Qt warns that a
        // connection is still in use if a handle to it exists at that point.
        QSqlDatabase bulk = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bulk"));
        bulk.setDatabaseName(floorFile);
        bulk.open();
        QString error;
        bool ok = false;
        floorSeconds = timed([&] { ok = bench::bulkInsert(imported, bulk, &error); });
        bulk.close();
        if (!ok)
            return fail(QStringLiteral("bulk floor: ") + error);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
    QFile::remove(floorFile);
    imported.close();
    Figure f = figure(QStringLiteral("import with rebuild"), m, layout.documents);
    f.floorName = QStringLiteral("bulk insert of its rows");
    f.floorSeconds = floorSeconds;
    f.note = QStringLiteral("%1 documents, %2 sale lines indexed; description read in the GUI thread %3 s")
                 .arg(documents)
                 .arg(lines)
                 .arg(guiSeconds, 0, 'f', 3);
    emitFigure(f);
    // The figure is printed before the count is checked, so an import that indexed 199 999 of 200
    // 000 documents still appears in the table, while the exit code of 1 makes the parent count a
    // failure.
    return documents == layout.documents ? 0 : fail(QStringLiteral("the import indexed %1 documents").arg(documents));
}

// Measures opening the archive and then 10 000 reads by name, each beside python's zipfile on the
// same file. A given ZIP takes the place of the imported device's cache, which lets the step run
// without the others.
int archiveStep(const Layout &layout)
{
    QString path = layout.archive;
    if (path.isEmpty()) {
        const QString device = Layout::deviceFolder(layout.importData());
        if (device.isEmpty())
            return fail(QStringLiteral("no imported device under ") + layout.importData());
        path = device + QStringLiteral("/cache");
    }
    warm(path);
    constexpr int kLookUps = 10000;
    R7CacheArchive archive;
    bool opened = false;
    const qint64 before = bench::rssKb();
    const Measured open = measure([&] { opened = archive.open(path); });
    // Unlike the peak growth, this is what stays resident while the archive is open. 100 000 kB
    // held for 1 000 000 entries is 102.4 B per entry in the note.
    const qint64 heldKb = bench::rssKb() - before;
    if (!opened)
        return fail(QStringLiteral("cannot open ") + path);
    const int count = archive.count();
    qint64 nameBytes = 0;
    QStringList names;
    // The fixed seed picks the same entries in each run on the same archive, so runs can be
    // compared.
    std::mt19937 random { 59 };
    for (int i = 0; i < count; ++i)
        nameBytes += archive.entry(i).name.toUtf8().size();
    for (int i = 0; i < kLookUps; ++i)
        names << archive.entry(int(random() % quint32(count))).name.toLower();
    // The names are drawn before the measurement, so that making them costs the look-ups nothing.
    // They are asked for in lower case, so a look-up that minded case would count entries with
    // capitals in their names as missing.
    qint64 bytesRead = 0;
    int missing = 0;
    const Measured lookUps = measure([&] {
        for (const QString &name : qAsConst(names)) {
            const int index = archive.indexOf(name);
            // An entry that is not found and one that is found but cannot be read both end up in
            // the missing count.
            const auto bytes = index < 0 ? std::nullopt : archive.read(index);
            if (bytes)
                bytesRead += bytes->size();
            else
                ++missing;
        }
    });
    archive.close();

    // python's zipfile on the same file: the listing, then as many random
    // reads by name.
    QProcess python;
    // Python draws its own names, as many as above but not necessarily the same ones, so only the
    // totals are comparable. It prints three fields on one line: the entry count, the seconds for
    // the listing and the seconds for the reads.
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, time, random, zipfile\n"
                                  "t = time.perf_counter(); z = zipfile.ZipFile(sys.argv[1]); l = z.infolist()\n"
                                  "listed = time.perf_counter() - t\n"
                                  "random.seed(59); pick = [random.choice(l).filename for _ in range(%1)]\n"
                                  "t = time.perf_counter()\n"
                                  "for n in pick: z.read(n)\n"
                                  "print(len(l), listed, time.perf_counter() - t)\n")
                       .arg(kLookUps),
                   path });
    python.waitForFinished(-1);
    // value() returns an empty array for a missing field, so without python3, or when the script
    // fails, both times are 0 and the table shows "-" for the floor.
    const QList<QByteArray> py = python.readAllStandardOutput().trimmed().split(' ');
    const double pyListing = py.value(1).toDouble();
    const double pyReads = py.value(2).toDouble();

    Figure f = figure(QStringLiteral("archive: directory read"), open, count);
    f.unitName = QStringLiteral("entry");
    f.floorName = QStringLiteral("python zipfile listing");
    f.floorSeconds = pyListing;
    f.note = QStringLiteral("%1 entries (python %2); %3 B held per entry, names %4 B per entry")
                 .arg(count)
                 .arg(QString::fromLatin1(py.value(0)))
                 .arg(count > 0 ? heldKb * 1024.0 / count : 0.0, 0, 'f', 1)
                 .arg(count > 0 ? double(nameBytes) / count : 0.0, 0, 'f', 1);
    emitFigure(f);
    Figure g = figure(QStringLiteral("archive: 10 000 look-ups + reads"), lookUps, kLookUps);
    g.unitName = QStringLiteral("look-up");
    g.floorName = QStringLiteral("python zipfile reads by name");
    g.floorSeconds = pyReads;
    // Both sides go through the same entries, so the ratio of the two total times is also the
    // ratio per entry.
    g.note = QStringLiteral("%1 MB read, %2 missing; directory read vs listing per entry %3x")
                 .arg(bytesRead / 1e6, 0, 'f', 1)
                 .arg(missing)
                 .arg(pyListing > 0 ? open.seconds / pyListing : 0.0, 0, 'f', 2);
    emitFigure(g);
    // Both figures are already out by now; a single missing entry is enough to make the step fail.
    return missing == 0 ? 0 : 1;
}

} // namespace scale

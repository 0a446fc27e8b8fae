// Importing an exported archive into the device cache: the checks made before
// anything changes, known and new devices, stale backups, and what every
// failure or cancel leaves behind (the three files byte for byte, no new
// device), a cancel during the check of an entry of any size included, and
// a cancel during any step of the sideloader or of a re-read from the device
// that reads or copies by the size of an archive or of an entry (an import's
// copy, a rebuild's or a folder load's, a re-read's backup and compaction,
// the folder load's listing of its source).
#include "DeviceBuilderZip.h"
#include "Files.h"
#include "ReadoutRig.h"
#include "SideloadTestRig.h"
#include "SyscallTrace.h"

#include <zlib.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>

using namespace sideloadtest;
using testkit::DeviceBuilder;

namespace {

R7KELDiskCacheItem itemOf(const DeviceBuilder &device)
{
    R7KELDiskCacheItem item;
    item.fromJson(QJsonDocument::fromJson(device.deviceJson()).object());
    return item;
}

// python's zipfile writes the archive; `extra` is python code run with `z` open.
bool pythonZip(const QString &path, const QString &extra)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + extra + "\nz.close()\n", path });
    return r.exitCode == 0;
}

// The device's export repacked by python's zipfile; with `zip64` its end
// records are the ZIP64 ones (python writes them only past its limits, so the
// limit is lowered).
bool pythonRepack(const QString &from, const QString &to, bool zip64)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile\n"
                     "if sys.argv[3] == '1': zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                     "src = zipfile.ZipFile(sys.argv[1])\n"
                     "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    for i in src.infolist(): z.writestr(i, src.read(i))\n",
                     from, to, zip64 ? "1" : "0" });
    return r.exitCode == 0;
}

// The device's export repacked by python's zipfile with copies that a later
// one hides, stored: 128 MiB of zeros that a one-byte copy of the name
// hides, and 256 MiB of random bytes that stay. Dead copies then pass a
// quarter of the archive, so that every write compacts it, and the live
// copy is deflated by the compaction (seconds of it).
bool withDeadCopies(const QString &from, const QString &to)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c",
                     "import os, sys, warnings, zipfile\n"
                     "warnings.simplefilter('ignore')\n"
                     "src = zipfile.ZipFile(sys.argv[1])\n"
                     "when = (2024, 1, 2, 3, 4, 6)\n"
                     "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                     "    for i in src.infolist(): z.writestr(i, src.read(i))\n"
                     "    z.writestr(zipfile.ZipInfo('NOTES/DEAD.BIN', when), bytes(128 << 20))\n"
                     "    z.writestr(zipfile.ZipInfo('NOTES/LIVE.BIN', when), os.urandom(256 << 20))\n"
                     "    z.writestr(zipfile.ZipInfo('NOTES/DEAD.BIN', when), b'x')\n",
                     from, to });
    return r.exitCode == 0;
}

// One import run as the main window starts it: what its `ready` and
// `notice` signals said.
void importThroughTheSideloader(DataFolder &data, const QString &zip, const R7KELDiskCacheItem &item,
                                QStringList *results, QStringList *notices)
{
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(1);
    s.setArchiveLoads({ { zip, item } });
    QObject::connect(&s, &R7KELSideloader::ready, [&](const QString &text) { *results << text; });
    QObject::connect(&s, &R7KELSideloader::notice, [&](const QString &text) { *notices << text; });
    s.do_process();
}

// `gib` GiB of zeros as an entry deflated ahead, without deflating them all:
// a MiB of zeros deflated up to a full flush refers to nothing before it, so
// its bytes repeat, and a final empty block ends the stream. About 1 KB a MiB.
testkit::DeflatedEntry zerosEntry(int gib)
{
    testkit::DeflatedEntry entry;
    z_stream z {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return entry;
    QByteArray mib(1 << 20, '\0');
    QByteArray out(int(deflateBound(&z, uLong(mib.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(mib.data());
    z.avail_in = uInt(mib.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const bool flushed = deflate(&z, Z_FULL_FLUSH) == Z_OK && z.avail_in == 0;
    const QByteArray chunk = out.left(int(z.total_out));
    const bool finished = flushed && deflate(&z, Z_FINISH) == Z_STREAM_END;
    const QByteArray last = out.mid(chunk.size(), int(z.total_out) - chunk.size());
    deflateEnd(&z);
    if (!finished)
        return entry;
    const uLong mibCrc = crc32(0L, reinterpret_cast<const Bytef *>(mib.constData()), uInt(mib.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    entry.deflated.reserve(chunk.size() * (gib << 10) + last.size());
    for (int i = 0; i < gib << 10; ++i) {
        entry.deflated += chunk;
        crc = crc32_combine(crc, mibCrc, mib.size());
    }
    entry.deflated += last;
    entry.crc = quint32(crc);
    entry.size = qint64(gib) << 30;
    return entry;
}

// The device's export, as writeExportZip() writes it, with one more entry
// at its end, deflated ahead.
bool exportWith(const DeviceBuilder &device, const QString &zip, const QString &name,
                const testkit::DeflatedEntry &entry)
{
    testkit::ZipSink sink(zip, testkit::ZipOptions());
    QDateTime last;
    for (const testkit::BuiltFile &f : device.files()) {
        sink.putFile(f);
        last = std::max(last, f.time);
    }
    return sink.put("device.json", device.deviceJson(), last.addSecs(6), false)
        && sink.putDeflated(name, entry, last.addSecs(8)) && sink.close();
}

// `zip` behind a hole of `gib` GiB, at `to`: an archive with bytes before it,
// as large as the hole on its face and as small as the archive on the disk.
bool behindHole(const QString &zip, const QString &to, int gib)
{
    const QByteArray bytes = readFile(zip);
    QFile file(to);
    const qint64 hole = qint64(gib) << 30;
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(hole)
        && file.seek(hole) && file.write(bytes) == bytes.size();
}

void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

// An archive of one deflated entry of 17 MiB of zeros (more than a document
// may be, so that a rebuild checks it), whose data begins with `mib` MiB of
// empty deflate blocks: inflating them puts out nothing, and each builds
// its code tables (the slowest input of all per byte). One byte stands
// before the archive, so that every read of it goes through minizip.
bool emptyBlocksFirst(const QString &path, const QString &name, int mib)
{
    // Two empty blocks with dynamic codes, 23 bytes to the bit: a literal and
    // length code of the end-of-block code alone, no distance code.
    static const QByteArray twoBlocks = QByteArray::fromHex("04c0810800000000207feb43001c880000000000f2b73e");
    const QByteArray zeros(17 << 20, '\0');
    z_stream z {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray tail(int(deflateBound(&z, uLong(zeros.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef *>(tail.data());
    z.avail_out = uInt(tail.size());
    const bool finished = deflate(&z, Z_FINISH) == Z_STREAM_END;
    tail.resize(int(z.total_out));
    deflateEnd(&z);
    const QByteArray chunk = twoBlocks.repeated((1 << 20) / twoBlocks.size());
    const quint32 compressed = quint32(qint64(chunk.size()) * mib + tail.size());
    const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size())));
    const QByteArray utf8 = name.toUtf8();
    // The fields a local header and a directory record share.
    QByteArray common;
    putLe(common, 20, 2); // version needed
    putLe(common, 0, 2); // flags
    putLe(common, Z_DEFLATED, 2);
    putLe(common, 0, 2); // time
    putLe(common, (44 << 9) | (1 << 5) | 2, 2); // 2024-01-02
    putLe(common, crc, 4);
    putLe(common, compressed, 4);
    putLe(common, quint32(zeros.size()), 4);
    putLe(common, quint32(utf8.size()), 2);
    putLe(common, 0, 2); // extra field
    QByteArray local;
    putLe(local, 0x04034b50, 4);
    local += common + utf8;
    QByteArray central;
    putLe(central, 0x02014b50, 4);
    putLe(central, (3 << 8) | 20, 2); // made by Unix
    central += common;
    putLe(central, 0, 2); // comment
    putLe(central, 0, 2); // disk
    putLe(central, 0, 2); // internal attributes
    putLe(central, 0100644u << 16, 4);
    putLe(central, 0, 4); // the local header's offset, counted from the archive's start
    central += utf8;
    QByteArray end;
    putLe(end, 0x06054b50, 4);
    putLe(end, 0, 4); // disks
    putLe(end, 1, 2);
    putLe(end, 1, 2);
    putLe(end, quint32(central.size()), 4);
    putLe(end, quint32(local.size()) + compressed, 4);
    putLe(end, 0, 2); // comment
    QFile file(path);
    bool ok = finished && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("x", 1) == 1
        && file.write(local) == local.size();
    for (int i = 0; ok && i < mib; ++i)
        ok = file.write(chunk) == chunk.size();
    return ok && file.write(tail) == tail.size() && file.write(central) == central.size()
        && file.write(end) == end.size() && file.flush();
}

// Whether a file of that name is anywhere below the folder.
bool fileBelow(const QString &folder, const QString &name)
{
    QDirIterator it(folder, { name }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

// A run on a thread of its own, as the main window starts it, cancelled at
// the first progress text that ends with `cancelAt` or, for a name that
// ends ".part", once a file of that name is below the data folder's cache
// (a copy under way): the run's result, or what went wrong instead (it ended
// uncancelled, never came to the point, or was still running `boundMs`
// after the cancel).
QString cancelledRun(
    DataFolder &data, int mode, const R7KELSideloader::ArchiveLoad &load, const QString &cancelAt, qint64 boundMs)
{
    ThreadedRun run;
    data.bind(*run.loader);
    run.loader->setProcessMode(mode);
    run.loader->setArchiveLoads({ load });
    QElapsedTimer clock;
    std::atomic<qint64> cancelled { -1 };
    std::atomic<qint64> ended { -1 };
    R7KELSideloader *loader = run.loader;
    const bool atFile = cancelAt.endsWith(".part");
    if (!atFile) {
        // Direct, as the waiting dialog's abort button is wired.
        QObject::connect(
            loader, &R7KELSideloader::progress, loader,
            [&, loader](const QString &shown) {
                if (shown.endsWith(cancelAt) && cancelled < 0) {
                    cancelled = clock.elapsed();
                    loader->abortWork();
                }
            },
            Qt::DirectConnection);
    }
    QString result;
    QObject::connect(
        loader, &R7KELSideloader::ready, loader,
        [&](const QString &text) {
            result = text;
            ended = clock.elapsed();
        },
        Qt::DirectConnection);
    clock.start();
    run.start();
    // Whatever comes first (a copy, a dozen documents) takes its time.
    if (atFile && QTest::qWaitFor([&] { return ended >= 0 || fileBelow(data.cacheRoot(), cancelAt); }, 120000)
        && ended < 0) {
        cancelled = clock.elapsed();
        loader->abortWork();
    }
    const bool reached = QTest::qWaitFor([&] { return cancelled >= 0 || ended >= 0; }, 120000);
    if (!reached || cancelled < 0)
        return ended >= 0 ? "ended uncancelled: " + result : "nothing showed " + cancelAt + " in 120 s";
    if (!QTest::qWaitFor([&] { return ended >= 0; }, int(boundMs)))
        return QString("still running %1 ms after the cancel").arg(boundMs);
    return result;
}

// A re-read of the known device in `folder` from a device served on
// 127.0.0.1, phase 2 run as the dialog runs it, cancelled once a file named
// `cancelAt` is below the data folder's cache: the run's text, or what went
// wrong instead (as cancelledRun() says it).
QString cancelledReread(readouttest::Cache &data, const QString &folder, const QString &cancelAt, qint64 boundMs)
{
    testkit::SimOptions options;
    options.maxSeconds = 600;
    readouttest::SimDevice device(readouttest::smallDevice(), options);
    if (!device.start(readouttest::Front::Udp))
        return QStringLiteral("the device did not start");
    R7KELDiskCacheItem item = readouttest::itemFor(
        *device.sim, readouttest::Front::Udp, device.volume, device.builder->deviceType(), folder);
    const std::unique_ptr<R7KELReadout> worker = data.phase2(item);
    QElapsedTimer clock;
    std::atomic<qint64> cancelled { -1 };
    std::atomic<qint64> ended { -1 };
    QObject::connect(
        worker.get(), &R7KELReadout::finished, worker.get(), [&] { ended = clock.elapsed(); }, Qt::DirectConnection);
    // Polled in this thread while it waits for the run.
    QTimer watch;
    watch.setInterval(5);
    R7KELReadout *target = worker.get();
    QObject::connect(&watch, &QTimer::timeout, [&, target] {
        if (cancelled < 0 && ended < 0 && fileBelow(data.cacheRoot(), cancelAt)) {
            cancelled = clock.elapsed();
            target->onCancelled();
        }
    });
    clock.start();
    watch.start();
    const readouttest::PhaseRun run = readouttest::runPhase(worker.get(), true);
    watch.stop();
    if (cancelled < 0)
        return ended >= 0 ? "ended uncancelled: " + run.result().message : "nothing showed " + cancelAt;
    if (ended < 0 || ended - cancelled > boundMs)
        return QString("still running %1 ms after the cancel").arg(boundMs);
    return run.result().message;
}

// A folder load of `source` in a process of its own whose every read of a
// directory strace holds for 100 ms, cancelled as its progress names the
// volume (the listing of the source folder comes next): the run's text, or
// what went wrong instead (as cancelledRun() says it).
QString cancelledSlowListing(const DataFolder &data, const QString &source, qint64 boundMs)
{
    QProcessEnvironment env = syscalltrace::environment();
    env.insert(QStringLiteral("R7_RUNNER_CANCEL_AT"), QStringLiteral("numer pamięci: 1"));
    const testkit::ProcessResult r = syscalltrace::run(syscalltrace::slowDirectoryReads(100),
        testkit::buildProgram(QStringLiteral("sideload_runner")), { data.dir.path(), "2", source }, env);
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    if (r.exitCode < 0 || lines.size() < 2)
        return "the run did not end within a minute: " + QString::fromUtf8(r.err.right(400));
    if (!lines.at(1).startsWith(QLatin1String("cancelled: ")))
        return "ended uncancelled: " + lines.at(0);
    if (lines.at(1).mid(11).toLongLong() > boundMs)
        return QString("still running %1 ms after the cancel").arg(boundMs);
    return lines.at(0);
}

} // namespace

class ArchiveImportTest : public QObject
{
    Q_OBJECT
private slots:
    void newDevice();
    void knownDeviceReplaced();
    void hostileArchiveRefused_data();
    void hostileArchiveRefused();
    void backupCases_data();
    void backupCases();
    void failedNewDeviceLeavesNothing();
    void pythonWrittenArchiveIndexesAlike();
    void cutArchiveNeitherOpensNorImports_data();
    void cutArchiveNeitherOpensNorImports();
    void archiveWithoutDeviceFilesMakesNoDevice_data();
    void archiveWithoutDeviceFilesMakesNoDevice();
    void damagedArchive_data();
    void damagedArchive();
    void damagedFiscalMemoryOnlyArchive_data();
    void damagedFiscalMemoryOnlyArchive();
    void largeEntries_data();
    void largeEntries();
    void cancelDuringLongCheck_data();
    void cancelDuringLongCheck();
    void cancelDuringLongStep_data();
    void cancelDuringLongStep();
    void tableNumbersAtTheEdge_data();
    void tableNumbersAtTheEdge();
};

void ArchiveImportTest::newDevice()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(12, 25, testkit::MediumFiles::Medium));
    const QString zip = data.dir.filePath("export.zip");
    QVERIFY(device.writeExportZip(zip));
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ zip, itemOf(device) }));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    const QString dev = data.onlyDevice();
    QCOMPARE(readFile(dev + "/cache"), readFile(zip));
    QCOMPARE(sql(dev, "SELECT DISTINCT volumeno FROM documents"), QStringLiteral("12"));
    QCOMPARE(sql(dev, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const testkit::ProcessResult jq = testkit::runProcess("jq", { "-c", "[.pm, .volids, .uniq]", dev + "/device.json" });
    QCOMPARE(jq.out.trimmed(), QByteArray("[true,[12],\"ABC12345678901\"]"));
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

void ArchiveImportTest::knownDeviceReplaced()
{
    DataFolder data;
    DeviceBuilder old(volumeDevice(1, 5, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(old, true);
    QVERIFY(!dev.isEmpty());
    DeviceBuilder newer(volumeDevice(2, 30, testkit::MediumFiles::Medium));
    const QString zip = data.dir.filePath("export.zip");
    QVERIFY(newer.writeExportZip(zip));
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ zip, itemOf(newer) }));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    QCOMPARE(data.onlyDevice(), dev);
    QCOMPARE(readFile(dev + "/cache"), readFile(zip));
    QCOMPARE(sql(dev, "SELECT DISTINCT volumeno FROM documents"), QStringLiteral("2"));
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

void ArchiveImportTest::hostileArchiveRefused_data()
{
    QTest::addColumn<QString>("python");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("emptyUniq");
    const QString refused = "Archiwum zawiera niedozwoloną nazwę pliku: ";
    QTest::newRow("dot-dot") << "z.writestr('../x', b'x')" << refused + "../x" << false;
    QTest::newRow("absolute") << "z.writestr('/abs', b'x')" << refused + "/abs" << false;
    QTest::newRow("backslash") << "z.writestr('1\\\\EJ0\\\\KEY.DER', b'x')" << refused + "1\\EJ0\\KEY.DER" << false;
    QTest::newRow("control character shown as ?")
        << "z.writestr('1/EJ0/A\\x01B', b'x')" << refused + "1/EJ0/A?B" << false;
    QTest::newRow("symbolic link")
        << "i = zipfile.ZipInfo('1/EJ0/LINK'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
           "z.writestr(i, b'/etc/passwd')"
        << refused + "1/EJ0/LINK" << false;
    QTest::newRow("fifo")
        << "i = zipfile.ZipInfo('1/EJ0/FIFO'); i.create_system = 3; i.external_attr = 0o010644 << 16\n"
           "z.writestr(i, b'')"
        << refused + "1/EJ0/FIFO" << false;
    QTest::newRow("empty uniq") << "z.writestr('1/EJ0/A.BIN', b'x')"
                                << "Brak danych opisujących urządzenie. Kod: 3" << true;
    QTest::newRow("not an archive") << "" << "Nie można otworzyć pliku pamięci podręcznej. Plik: " << false;
}

void ArchiveImportTest::hostileArchiveRefused()
{
    QFETCH(QString, python);
    QFETCH(QString, message);
    QFETCH(bool, emptyUniq);
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 5, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, false);
    const QString before = folderDigest(dev);
    const QString zip = data.dir.filePath("hostile.zip");
    if (python.isEmpty())
        writeFile(zip, "PK\x03\x04 not really");
    else
        QVERIFY(pythonZip(zip, "z.writestr('1/EJ0/DOC/0/00/00/00000001.BIN', b'x')\n" + python));
    R7KELDiskCacheItem item = itemOf(device);
    if (emptyUniq)
        item.uniq = "  ";
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ zip, item }));
    QCOMPARE(s.errors().size(), 1);
    QVERIFY2(s.errors().first().startsWith(message), qPrintable(s.errors().first()));
    QCOMPARE(folderDigest(dev), before);
    QCOMPARE(data.deviceFolders().size(), 1);
}

void ArchiveImportTest::backupCases_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    // The stale backup replaces the old rule that refused the import for ever.
    QTest::newRow("stale device.json.bak: import succeeds") << "stale-json-bak" << QString();
    QTest::newRow("device.json.bak a non-empty directory")
        << "json-bak-dir" << "Nie można wykonać kopii bezpieczeństwa pliku device.json";
    // The index is read before the import begins: one whose journal cannot
    // be played back is refused, naming it.
    QTest::newRow("documents.db-journal a non-empty directory")
        << "journal-dir"
        << "Nie można teraz odczytać pliku „documents.db” (błąd wejścia-wyjścia); dane pozostają bez zmian. Sprawdź, "
           "czy program może czytać pliki katalogu urządzenia, i spróbuj ponownie. Katalog: ";
    QTest::newRow("copy refused by the size limit") << "fsize" << "Nie można skopiować pliku danych: ";
    // A disk that fails a sync (EIO, by strace): the sync of the copy, and
    // the folder's after the first backup's rename (its first is the write
    // mark's).
    QTest::newRow("the copy's sync fails") << "copy-sync" << "Nie można skopiować pliku danych: ";
    QTest::newRow("the folder's sync after a backup fails")
        << "backup-sync" << "Nie można wykonać kopii bezpieczeństwa pliku device.json";
    QTest::newRow("abort during the rebuild") << "abort" << "Przerwano na żądanie użytkownika.";
}

void ArchiveImportTest::backupCases()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 45, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    const QString zip = data.dir.filePath("export.zip");
    testkit::ZipOptions options;
    options.extraEntries = { { "1/EJ0/EXTRA.BIN", "extra" } };
    QVERIFY(device.writeExportZip(zip, options));
    if (setup == "stale-json-bak")
        writeFile(dev + "/device.json.bak", "{ stale");
    if (setup == "json-bak-dir")
        writeFile(dev + "/device.json.bak/inside", "x");
    if (setup == "journal-dir")
        writeFile(dev + "/documents.db-journal/inside", "x");
    const QString before = folderDigest(dev);

    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(1);
    s.setArchiveLoads({ { zip, itemOf(device) } });
    if (setup == "abort")
        abortAt(s, "plików 21");
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    const QStringList child { "-child-import", dev, zip };
    if (setup == "fsize" || setup.endsWith("-sync")) {
        // The import runs in a child: under a file size limit below the
        // archive's, or under strace.
        const testkit::ProcessResult r = setup == "fsize"
            ? testkit::runProcess("bash", QStringList { "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                                                        QCoreApplication::applicationFilePath() } + child)
            : syscalltrace::run(setup == "copy-sync" ? syscalltrace::failingSync("fdatasync", dev + "/cache.part")
                                                     : syscalltrace::failingSync("fsync", dev, 2),
                                QCoreApplication::applicationFilePath(), child);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(message.toUtf8()), r.out.constData());
    } else {
        s.do_process();
        QCOMPARE(ready.size(), 1);
        // A text that names the folder ends with it.
        const QString wanted = message.endsWith(QStringLiteral("Katalog: ")) ? message + dev : message;
        QCOMPARE(ready.first().first().toString().section('\n', -1), wanted);
    }
    if (message.isEmpty()) {
        QVERIFY(zipEntries(dev + "/cache").contains("1/EJ0/EXTRA.BIN"));
    } else {
        QCOMPARE(folderDigest(dev), before);
    }
    // Only what the test itself placed may remain.
    for (const QString &left : leftovers(data.dir.path()))
        QVERIFY2(setup == "json-bak-dir" && left.contains("device.json.bak"), qPrintable(left));
}

void ArchiveImportTest::failedNewDeviceLeavesNothing()
{
    DataFolder data;
    DeviceBuilder other(volumeDevice(1, 5, testkit::MediumFiles::Medium));
    testkit::DeviceSpec spec = volumeDevice(1, 30, testkit::MediumFiles::Medium);
    spec.uniq = "XYZ12345678901";
    DeviceBuilder device(spec);
    data.addDevice(other, false);
    const QStringList folders = data.deviceFolders();
    const QString zip = data.dir.filePath("export.zip");
    QVERIFY(device.writeExportZip(zip));
    R7KELSideloader s;
    data.bind(s);
    abortAt(s, "plików 21");
    QVERIFY(!s.processArchive({ zip, itemOf(device) }));
    QCOMPARE(data.deviceFolders(), folders);
    QCOMPARE(data.cache.items().size(), 1);
    QCOMPARE(data.cache.items().first().uniq, other.uniq());
}

// The same files packed by python (ZIP64 forced, its own layout) index to the
// same rows as testkit's archive.
void ArchiveImportTest::pythonWrittenArchiveIndexesAlike()
{
    DeviceBuilder device(volumeDevice(1, 30, testkit::MediumFiles::Medium));
    QString dumps[2];
    for (int round = 0; round < 2; ++round) {
        DataFolder data;
        const QString zip = data.dir.filePath("export.zip");
        QVERIFY(device.writeExportZip(zip));
        if (round == 1) {
            const QString repacked = data.dir.filePath("python.zip");
            const testkit::ProcessResult r = testkit::runProcess(
                "python3", { "-c",
                             "import sys, zipfile\n"
                             "src = zipfile.ZipFile(sys.argv[1])\n"
                             "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    for i in src.infolist():\n"
                             "        n = zipfile.ZipInfo(i.filename, i.date_time)\n"
                             "        n.compress_type = zipfile.ZIP_DEFLATED\n"
                             "        with z.open(n, 'w', force_zip64=True) as out: out.write(src.read(i))\n",
                             zip, repacked });
            QCOMPARE(r.exitCode, 0);
            QVERIFY(QFile::remove(zip));
            QVERIFY(QFile::rename(repacked, zip));
        }
        R7KELSideloader s;
        data.bind(s);
        QVERIFY(s.processArchive({ zip, itemOf(device) }));
        QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
        dumps[round] = sql(data.onlyDevice(),
                           "SELECT volumeno, filepath, docid, cancelled, docnumber, fiscalnumber, doctype, docdate, "
                           "totalvalue, nip FROM documents ORDER BY filepath;"
                           "SELECT docid, doctype, name, value, filepath FROM sale ORDER BY filepath, id;");
    }
    QVERIFY(!dumps[0].isEmpty());
    QCOMPARE(dumps[1], dumps[0]);
}

// An archive cut anywhere in its end: inside the end record (python and
// minizip read a record cut just after its signature differently), the ZIP64
// locator and record, or the central directory. None opens, none imports.
void ArchiveImportTest::cutArchiveNeitherOpensNorImports_data()
{
    QTest::addColumn<bool>("zip64");
    QTest::addColumn<QByteArray>("structure"); // the last one with this signature; empty: the file's end
    QTest::addColumn<int>("kept"); // bytes of it kept
    QTest::addColumn<bool>("opens");
    const QByteArray end("PK\x05\x06");
    const QByteArray locator("PK\x06\x07");
    const QByteArray record("PK\x06\x06");
    const QByteArray directory("PK\x01\x02");
    for (const bool zip64 : { false, true }) {
        const char *kind = zip64 ? "zip64" : "plain";
        const auto row = [&](const char *what, const QByteArray &structure, int kept, bool opens = false) {
            QTest::addRow("%s: %s", kind, what) << zip64 << structure << kept << opens;
        };
        row("whole archive", QByteArray(), 0, true);
        row("end signature, 2 of 4 bytes", end, 2);
        row("just after the end signature", end, 4);
        row("inside the disk number", end, 5);
        row("inside the directory's disk", end, 7);
        row("inside the entries on this disk", end, 9);
        row("inside the entries in all", end, 11);
        row("inside the directory size", end, 14);
        row("inside the directory offset", end, 18);
        row("last byte of the comment length missing", end, 21);
        row("inside the last directory record", directory, 20);
        if (zip64) {
            row("inside the locator's signature", locator, 2);
            row("inside the locator's record offset", locator, 10);
            row("ZIP64 record, after its signature", record, 4);
            row("inside the ZIP64 record's directory offset", record, 50);
        }
    }
}

void ArchiveImportTest::cutArchiveNeitherOpensNorImports()
{
    QFETCH(bool, zip64);
    QFETCH(QByteArray, structure);
    QFETCH(int, kept);
    QFETCH(bool, opens);
    DataFolder data;
    static const DeviceBuilder device(volumeDevice(1, 3, testkit::MediumFiles::Medium));
    // Made once per kind: the rows only cut it.
    static QMap<bool, QByteArray> wholes;
    if (!wholes.contains(zip64)) {
        const QString exported = data.dir.filePath("export.zip");
        const QString repacked = data.dir.filePath("python.zip");
        QVERIFY(device.writeExportZip(exported));
        QVERIFY(pythonRepack(exported, repacked, zip64));
        wholes[zip64] = readFile(repacked);
    }
    const QByteArray bytes = wholes.value(zip64);
    QCOMPARE(bytes.contains("PK\x06\x07"), zip64);
    const int at = structure.isEmpty() ? bytes.size() : bytes.lastIndexOf(structure);
    QVERIFY(at >= 0);
    const QString zip = data.dir.filePath("cut.zip");
    QVERIFY(writeFile(zip, bytes.left(at + kept)));

    R7CacheArchive archive;
    QCOMPARE(archive.open(zip), opens);
    if (!opens)
        QCOMPARE(archive.count(), 0);
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ zip, itemOf(device) }));
    if (opens) {
        QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
        QCOMPARE(data.deviceFolders().size(), 1);
    } else {
        QCOMPARE(s.errors(), QStringList { "Nie można otworzyć pliku pamięci podręcznej. Plik: " + zip });
        QVERIFY(data.deviceFolders().isEmpty());
        QVERIFY(data.cache.items().isEmpty());
    }
}

// An archive that opens but holds nothing of a device: no device is made.
void ArchiveImportTest::archiveWithoutDeviceFilesMakesNoDevice_data()
{
    QTest::addColumn<QString>("python"); // empty: the 22 bytes of an empty archive
    QTest::newRow("empty archive of 22 bytes") << QString();
    QTest::newRow("only device.json") << "z.writestr('device.json', '{\"uniq\": \"ABC12345678901\"}')";
    QTest::newRow("folders and a mark") << "z.writestr('mark', '.mark')\nz.writestr('1/EJ0/DOC/', '')\n"
                                           "z.writestr('FMEM/', '')";
}

void ArchiveImportTest::archiveWithoutDeviceFilesMakesNoDevice()
{
    QFETCH(QString, python);
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 3, testkit::MediumFiles::Medium));
    const QString zip = data.dir.filePath("empty.zip");
    if (python.isEmpty())
        QVERIFY(writeFile(zip, QByteArray("PK\x05\x06") + QByteArray(18, '\0')));
    else
        QVERIFY(pythonZip(zip, python));
    R7CacheArchive archive;
    QVERIFY(archive.open(zip));
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ zip, itemOf(device) }));
    QCOMPARE(s.errors(), QStringList { "Archiwum nie zawiera danych urządzenia: " + zip });
    QVERIFY(data.deviceFolders().isEmpty());
}

namespace {

// The device of the damaged-archive tests: a time-stamp table, both medium
// descriptions, and in its export an entry of no kind the program reads.
const DeviceBuilder &damagedDevice()
{
    static const DeviceBuilder device([] {
        testkit::DeviceSpec spec = volumeDevice(1, 12, testkit::MediumFiles::Both);
        spec.timestamps = true;
        return spec;
    }());
    return device;
}

testkit::ZipOptions damagedDeviceExport()
{
    testkit::ZipOptions options;
    options.extraEntries = { { "NOTES/README.TXT", "notes kept with the device's files" } };
    return options;
}

// The document the rows damage: "{document}" in a row's names and notice.
QString damagedDocument()
{
    for (const testkit::BuiltDocument &doc : damagedDevice().documents()) {
        if (!doc.dropped && doc.fileNo > 2)
            return doc.entry;
    }
    return QString();
}

} // namespace

// An archive with entries that cannot be read, made by python and byte
// edits. Over the cached device every file of its folder comes back byte for
// byte; as a new device it is listed with the documents that could be read
// and keeps the archive as it was, and when none could be read (every
// document damaged, or every entry compressed by a method the reader lacks)
// it is not kept at all. The message names the count and the first entries.
// A damaged entry of any other kind (the fiscal memory's files and
// signatures, a volume's key, signature and medium files, the time-stamp
// table, a file of no known kind) is refused over the cached device; a new
// device's notice says that its archive keeps it as it was. The notice
// promises a re-read only of what a re-read fetches: the device's files.
void ArchiveImportTest::damagedArchive_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("every"); // every entry damaged, not the victims
    QTest::addColumn<QStringList>("victims");
    QTest::addColumn<QString>("notice"); // of a kept new device
    const QString partial = "Import zakończony częściowo. ";
    const QString leftOut = "Pominięto uszkodzone pliki archiwum (1): ";
    const QString kept = "Uszkodzone pliki zachowano w archiwum urządzenia bez zmian (1): ";
    const QString reread = "\nPonowny odczyt urządzenia pobierze je z urządzenia.";
    const QString document = "{document}";
    for (const char *damage : { "crc", "encrypted", "cut-deflate", "lying-size" }) {
        QTest::addRow("%s, over the cached device", damage)
            << QString(damage) << true << false << QStringList { document } << QString();
        QTest::addRow("%s, new device", damage)
            << QString(damage) << false << false << QStringList { document } << partial + leftOut + document + reread;
    }
    QTest::newRow("every document unreadable (crc), new device")
        << "crc" << false << true << QStringList() << QString();
    QTest::newRow("every entry compressed by LZMA, new device")
        << "lzma" << false << true << QStringList() << QString();
    for (const char *name : { "FMEM/RECDATA.DAT", "FMEM/CERT.DAT", "FMEM/RECDATA.DAT.SIG", "1/EJ0/KEY.DER",
                              "1/EJ0/KEY.SIG", "1/EJ0/TRAVEK.DAT", "1/EJ0/MEDIUM.DAT", "timestamps.json",
                              "NOTES/README.TXT" }) {
        const bool device = QString(name).startsWith("FMEM/") || QString(name).startsWith("1/EJ0/");
        QTest::addRow("%s (crc), over the cached device", name)
            << "crc" << true << false << QStringList { name } << QString();
        QTest::addRow("%s (crc), new device", name)
            << "crc" << false << false << QStringList { name } << partial + kept + name + (device ? reread : QString());
    }
    QTest::newRow("a document, the fiscal memory and the table (crc), new device")
        << "crc" << false << false << QStringList { "FMEM/RECDATA.DAT", document, "timestamps.json" }
        << partial + leftOut + document
            + "\nUszkodzone pliki zachowano w archiwum urządzenia bez zmian (2): FMEM/RECDATA.DAT, timestamps.json"
              "\nPonowny odczyt urządzenia pobierze z urządzenia pliki (2): FMEM/RECDATA.DAT, "
            + document;
}

void ArchiveImportTest::damagedArchive()
{
    QFETCH(QString, damage);
    QFETCH(bool, known);
    QFETCH(bool, every);
    QFETCH(QStringList, victims);
    QFETCH(QString, notice);
    const DeviceBuilder &device = damagedDevice();
    const QString document = damagedDocument();
    QVERIFY(!document.isEmpty());
    victims.replaceInStrings("{document}", document);
    notice.replace("{document}", document);
    QStringList documents;
    for (const testkit::BuiltDocument &doc : device.documents()) {
        if (!doc.dropped)
            documents << doc.entry;
    }
    const QString countDocument = "SELECT count(*) FROM documents WHERE filepath = '" + document + "'";
    // The rows of a sound import.
    static int rows = -1;
    if (rows < 0) {
        DataFolder reference;
        const QString folder = reference.addDevice(device, true);
        QCOMPARE(sql(folder, countDocument), QStringLiteral("1"));
        rows = sql(folder, "SELECT count(*) FROM documents").toInt();
    }
    QVERIFY(rows > 1);

    DataFolder data;
    const QString exported = data.dir.filePath("export.zip");
    const QString zip = data.dir.filePath("damaged.zip");
    QVERIFY(device.writeExportZip(exported, damagedDeviceExport()));
    const QStringList entries = zipEntries(exported);
    for (const QString &victim : qAsConst(victims))
        QVERIFY2(entries.contains(victim), qPrintable(victim + " not in " + entries.join(", ")));
    if (every)
        victims = damage == "lzma" ? entries : documents;
    QVERIFY(damagedRepack(exported, zip, victims, damage));
    const QString dev = known ? data.addDevice(device, true) : QString();
    QVERIFY(!known || !dev.isEmpty());
    const QString before = known ? everyFileDigest(dev) : QString();
    // The damaged entries in archive order, as the message shows them.
    QStringList unreadable;
    for (const QString &entry : entries) {
        if (victims.contains(entry))
            unreadable << entry;
    }
    const QString listed = unreadable.mid(0, 5).join(", ") + (unreadable.size() > 5 ? ", \u2026" : "");

    QStringList results;
    QStringList notices;
    importThroughTheSideloader(data, zip, itemOf(device), &results, &notices);
    // A known device is restored, and that is an error, as is a new device
    // of which nothing could be read; a new device keeps what could be read,
    // and a notice says what is missing.
    const bool kept = !known && !every;
    const QString count = QString::number(unreadable.size());
    QCOMPARE(results, QStringList { kept ? QString() : "Archiwum zawiera uszkodzone pliki (" + count + "): " + listed });
    QCOMPARE(notices, kept ? QStringList { notice } : QStringList());
    QVERIFY(leftovers(data.dir.path()).isEmpty());
    if (known) {
        QCOMPARE(everyFileDigest(dev), before);
        QCOMPARE(data.onlyDevice(), dev);
        return;
    }
    if (every) {
        QCOMPARE(unreadable.size(), victims.size());
        QCOMPARE(data.deviceFolders(), QStringList());
        QCOMPARE(data.cache.items().size(), 0);
        return;
    }
    const QString added = data.onlyDevice();
    QVERIFY(!added.isEmpty());
    QCOMPARE(readFile(added + "/cache"), readFile(zip));
    const bool documentLost = victims.contains(document);
    QCOMPARE(sql(added, "SELECT count(*) FROM documents").toInt(), documentLost ? rows - 1 : rows);
    QCOMPARE(sql(added, countDocument), documentLost ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(sql(added, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// A new device whose archive holds only its fiscal memory (no journal
// document at all) is kept while some file of it reads, and its notice names
// the damaged ones; when none reads there is nothing to keep.
void ArchiveImportTest::damagedFiscalMemoryOnlyArchive_data()
{
    QTest::addColumn<bool>("every");
    QTest::newRow("one file damaged") << false;
    QTest::newRow("every file damaged") << true;
}

void ArchiveImportTest::damagedFiscalMemoryOnlyArchive()
{
    QFETCH(bool, every);
    const DeviceBuilder device(volumeDevice(1, 3, testkit::MediumFiles::Medium));
    DataFolder data;
    const QString exported = data.dir.filePath("export.zip");
    const QString fiscal = data.dir.filePath("fiscal.zip");
    const QString zip = data.dir.filePath("damaged.zip");
    QVERIFY(device.writeExportZip(exported));
    const testkit::ProcessResult kept = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1]) as s, zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                     "    for i in s.infolist():\n"
                     "        if i.filename.startswith('FMEM/'): z.writestr(i, s.read(i))\n",
                     exported, fiscal });
    QCOMPARE(kept.exitCode, 0);
    const QStringList entries = zipEntries(fiscal);
    QVERIFY(entries.size() > 1);
    const QStringList victims = every ? entries : QStringList { "FMEM/RECDATA.DAT" };
    QVERIFY(entries.contains(victims.first()));
    // Every file: compressed by a method the reader lacks (some are too
    // short for a flipped byte).
    QVERIFY(damagedRepack(fiscal, zip, victims, every ? "lzma" : "crc"));

    QStringList results;
    QStringList notices;
    importThroughTheSideloader(data, zip, itemOf(device), &results, &notices);
    const QString count = QString::number(victims.size());
    const QString listed = victims.mid(0, 5).join(", ") + (victims.size() > 5 ? ", \u2026" : "");
    QVERIFY(leftovers(data.dir.path()).isEmpty());
    if (every) {
        QCOMPARE(results, QStringList { "Archiwum zawiera uszkodzone pliki (" + count + "): " + listed });
        QCOMPARE(notices, QStringList());
        QCOMPARE(data.deviceFolders(), QStringList());
        return;
    }
    QCOMPARE(results, QStringList { QString() });
    QCOMPARE(notices, QStringList { "Import zakończony częściowo. Uszkodzone pliki zachowano w archiwum urządzenia "
                                    "bez zmian (1): FMEM/RECDATA.DAT\nPonowny odczyt urządzenia pobierze je z "
                                    "urządzenia." });
    const QString added = data.onlyDevice();
    QVERIFY(!added.isEmpty());
    QCOMPARE(readFile(added + "/cache"), readFile(zip));
}

// Entries over the 16 MiB a whole read takes: a time-stamp table of 18 MB
// (a virtual device of about 320 000 documents carries one) and a file of no
// known kind of 20 MiB. Sound, they are imported over the device and as a
// new one with nothing called damaged, and the documents take the table's
// times. The table with one byte flipped is refused over the device, every
// file of its folder as it was, and kept in a new device's archive as it
// was, its documents at their entries' times.
void ArchiveImportTest::largeEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<QString>("notice"); // of a kept import
    const QString document = "1/EJ0/DOC/0/00/00/99999999.BIN";
    const QString keptTable
        = "Import zakończony częściowo. Uszkodzone pliki zachowano w archiwum urządzenia bez zmian (1): timestamps.json";
    const QString tooLarge = "Import zakończony częściowo. Pominięto dokumenty większe niż 16 MiB, których program "
                             "nie indeksuje; nie są uszkodzone (1): " + document;
    const QString damagedDocument = "Import zakończony częściowo. Pominięto uszkodzone pliki archiwum (1): " + document
        + "\nPonowny odczyt urządzenia pobierze je z urządzenia.";
    for (const bool known : { true, false }) {
        const char *where = known ? "over the cached device" : "new device";
        QTest::addRow("a table of 18 MB, %s", where) << "timestamps.json" << known << false << QString();
        QTest::addRow("a file of 20 MiB, %s", where) << "NOTES/LARGE.BIN" << known << false << QString();
        QTest::addRow("a document of 20 MiB, %s", where) << document << known << false << tooLarge;
        QTest::addRow("a table of 18 MB, a byte flipped, %s", where) << "timestamps.json" << known << true << keptTable;
        QTest::addRow("a document of 20 MiB, a byte flipped, %s", where)
            << document << known << true << damagedDocument;
    }
}

void ArchiveImportTest::largeEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, known);
    QFETCH(bool, flipped);
    QFETCH(QString, notice);
    static const DeviceBuilder device(volumeDevice(1, 12, testkit::MediumFiles::Medium));
    static QHash<QString, qint64> stamps;
    static const QByteArray table = largeTimestamps(device, 18 << 20, &stamps);
    const bool withTable = entry == "timestamps.json";
    QByteArray bytes = table;
    if (!withTable) {
        bytes = QByteArray(20 << 20, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((quint32(i) * 7919u >> 3) ^ (quint32(i) >> 12));
    }
    DataFolder data;
    const QString dev = known ? data.addDevice(device, true) : QString();
    QVERIFY(!known || !dev.isEmpty());
    const QString before = known ? everyFileDigest(dev) : QString();
    const QString zip = data.dir.filePath("export.zip");
    testkit::ZipOptions options;
    options.extraEntries = { { entry, bytes } };
    QVERIFY(device.writeExportZip(zip, options));
    if (flipped)
        QVERIFY(damageInPlace(zip, entry));

    QStringList results;
    QStringList notices;
    importThroughTheSideloader(data, zip, itemOf(device), &results, &notices);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
    if (flipped && known) {
        QCOMPARE(results, QStringList { "Archiwum zawiera uszkodzone pliki (1): " + entry });
        QCOMPARE(notices, QStringList());
        QCOMPARE(everyFileDigest(dev), before);
        return;
    }
    QCOMPARE(results, QStringList { QString() });
    QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList { notice });
    const QString folder = data.onlyDevice();
    QVERIFY(!known || folder == dev);
    QCOMPARE(readFile(folder + "/cache"), readFile(zip));
    // Each document's file date: the table's time, else its entry's.
    QStringList expected;
    for (const testkit::BuiltFile &f : device.files()) {
        if (stamps.contains(f.name)) {
            const qint64 time = withTable && !flipped ? stamps[f.name] : f.time.toSecsSinceEpoch();
            expected << f.name + "|" + QString::number(time);
        }
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sql(folder, "SELECT filepath, strftime('%s', filedate) FROM documents ORDER BY filepath").split('\n'),
             expected);
}

// Cancel while an entry of 64 GiB of zeros (68 MB in the archive) is being
// checked or, named "timestamps.json", as the table's loading begins: a
// document larger than may be indexed, any other file, the table. The whole
// entry takes minutes to inflate; the import ends as cancelled within
// seconds, the device's folder as it was, file for file, or no folder for a
// new device.
void ArchiveImportTest::cancelDuringLongCheck_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("cancelAt"); // the end of the progress text
    const QString uniq = "ABC12345678901";
    const QString document = "1/EJ0/DOC/0/00/00/99999999.BIN";
    for (const bool known : { true, false }) {
        const char *where = known ? "over the cached device" : "new device";
        QTest::addRow("a document, %s", where) << document << known << "sprawdzanie pliku " + document;
        QTest::addRow("a file besides the documents, %s", where)
            << "NOTES/ZEROS.BIN" << known << "sprawdzanie pliku NOTES/ZEROS.BIN";
        // The text shown just before the table is loaded.
        QTest::addRow("the time-stamp table, %s", where) << "timestamps.json" << known << "Numer unikatowy: " + uniq;
    }
}

void ArchiveImportTest::cancelDuringLongCheck()
{
    QFETCH(QString, entry);
    QFETCH(bool, known);
    QFETCH(QString, cancelAt);
    // Far longer than a loaded machine takes to end a cancelled run, and far
    // shorter than any takes to inflate the entry.
    constexpr qint64 kBoundMs = 30000;
    static const testkit::DeflatedEntry zeros = zerosEntry(64);
    QVERIFY(zeros.size > 0);
    static const DeviceBuilder device(volumeDevice(1, 12, testkit::MediumFiles::Medium));
    DataFolder data;
    const QString dev = known ? data.addDevice(device, true) : QString();
    QVERIFY(!known || !dev.isEmpty());
    const QString before = known ? everyFileDigest(dev) : QString();
    const QStringList folders = data.deviceFolders();
    const QString zip = data.dir.filePath("export.zip");
    QVERIFY(exportWith(device, zip, entry, zeros));
    QCOMPARE(cancelledRun(data, 1, { zip, itemOf(device) }, cancelAt, kBoundMs),
        QStringLiteral("Przerwano na żądanie użytkownika."));
    QCOMPARE(data.deviceFolders(), folders);
    if (known)
        QCOMPARE(everyFileDigest(dev), before);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

// Cancel during a step that reads or copies by the size of an archive or of
// an entry, each with work for minutes after it: the copy of an export of
// 12 GiB (a hole before the archive), the fiscal-memory rebuild's loading of
// a table of 64 GiB of zeros, the folder load's and a re-read's backup of an
// archive of 12 GiB, a check through minizip of a document whose data begins
// with 1 GiB of empty blocks, the compaction of an archive whose dead
// copies pass a quarter of it, before the folder load's and the re-read's
// commit, and the folder load's listing of a source folder whose reads of
// directories take a minute. Each run ends as cancelled within seconds, the device's folder as
// it was, file for file, or no folder for a new device.
namespace {
// A re-read from the device, phase 2 of the readout; the other modes are
// the sideloader's.
constexpr int kReread = 4;
// What the device's archive, or the export, holds.
// ManyFolders: the source of a folder load holds 256 more folders, and the
// load runs in a process of its own whose reads of directories are slowed.
enum class Large { BehindHole, ZerosTable, EmptyBlocks, DeadCopies, ManyFolders };
} // namespace

void ArchiveImportTest::cancelDuringLongStep_data()
{
    QTest::addColumn<int>("mode"); // the sideloader's: 0 index rebuild, 1 import, 2 folder load, 3 fiscal memory
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("large");
    QTest::addColumn<QString>("cancelAt"); // a copy's part file once it is there, else the end of a progress text
    QTest::addColumn<QString>("shown");
    const QString sideloader = QStringLiteral("Przerwano na żądanie użytkownika.");
    QTest::newRow("the copy of an export, over the cached device")
        << 1 << true << int(Large::BehindHole) << "cache.part" << sideloader;
    QTest::newRow("the copy of an export, new device")
        << 1 << false << int(Large::BehindHole) << "cache.part" << sideloader;
    QTest::newRow("the fiscal-memory rebuild's loading of the table")
        << 3 << true << int(Large::ZerosTable) << "Numer unikatowy: ABC12345678901" << sideloader;
    QTest::newRow("the folder load's backup of the archive")
        << 2 << true << int(Large::BehindHole) << "cache.bak.part" << sideloader;
    QTest::newRow("a check through minizip of a document") << 0 << true << int(Large::EmptyBlocks)
                                                          << "sprawdzanie pliku 1/EJ0/DOC/0/00/00/99999999.BIN"
                                                          << sideloader;
    QTest::newRow("the folder load's compaction of the archive")
        << 2 << true << int(Large::DeadCopies) << "cache.compact.part" << sideloader;
    QTest::newRow("the folder load's listing of its source folder")
        << 2 << true << int(Large::ManyFolders) << "numer pamięci: 1" << sideloader;
    QTest::newRow("a re-read's backup of the archive")
        << kReread << true << int(Large::BehindHole) << "cache.bak.part" << "Odczyt przerwany przez użytkownika";
    QTest::newRow("a re-read's compaction of the archive")
        << kReread << true << int(Large::DeadCopies) << "cache.compact.part" << "Odczyt przerwany przez użytkownika.";
}

void ArchiveImportTest::cancelDuringLongStep()
{
    QFETCH(int, mode);
    QFETCH(bool, known);
    QFETCH(int, large);
    QFETCH(QString, cancelAt);
    QFETCH(QString, shown);
    // As for a long check: far longer than a loaded machine takes to end a
    // cancelled run, and far shorter than any takes to do the step.
    constexpr qint64 kBoundMs = 30000;
    static const DeviceBuilder device(volumeDevice(1, 12, testkit::MediumFiles::Medium));
    readouttest::Cache data;
    const QString dev = known ? data.addDevice(device, true) : QString();
    QVERIFY(!known || !dev.isEmpty());
    const QString zip = data.dir.filePath("export.zip");
    QVERIFY(device.writeExportZip(zip));
    R7KELSideloader::ArchiveLoad load { dev, {} };
    if (mode == 1) {
        load = { data.dir.filePath("large.zip"), itemOf(device) };
        QVERIFY(behindHole(zip, load.path, 12));
    } else if (Large(large) == Large::BehindHole) {
        QVERIFY(behindHole(zip, dev + "/cache", 12));
    } else if (Large(large) == Large::DeadCopies) {
        QVERIFY(withDeadCopies(zip, dev + "/cache"));
    } else if (Large(large) == Large::ZerosTable) {
        QVERIFY(exportWith(device, dev + "/cache", "timestamps.json", zerosEntry(64)));
    } else if (Large(large) == Large::EmptyBlocks) {
        QVERIFY(emptyBlocksFirst(dev + "/cache", "1/EJ0/DOC/0/00/00/99999999.BIN", 1 << 10));
    }
    if (mode == 2) {
        QVERIFY(device.writeTree(data.source("vol1"), testkit::VolumeFolder(1)));
        load.path = data.source("vol1/any");
    }
    if (Large(large) == Large::ManyFolders) {
        for (int i = 0; i < 256; ++i)
            QVERIFY(QDir().mkpath(data.source(QString("vol1/NOTES/%1").arg(i))));
    }
    const QString before = known ? everyFileDigest(dev) : QString();
    const QStringList folders = data.deviceFolders();
    QString ended;
    if (mode == kReread)
        ended = cancelledReread(data, dev, cancelAt, kBoundMs);
    else if (Large(large) == Large::ManyFolders)
        ended = cancelledSlowListing(data, load.path, kBoundMs);
    else
        ended = cancelledRun(data, mode, load, cancelAt, kBoundMs);
    QCOMPARE(ended, shown);
    QCOMPARE(data.deviceFolders(), folders);
    if (known)
        QCOMPARE(everyFileDigest(dev), before);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

// A table whose numbers lie at the edge of their conversion, imported as a new
// device and over the device: nothing crashes, and the table is taken when
// QJsonDocument takes the file, else left as any invalid file is, every
// document at its entry's time.
void ArchiveImportTest::tableNumbersAtTheEdge_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("taken");
    static const DeviceBuilder device(DeviceBuilder::standardPhysical());
    const QString first = device.documents().first().entry;
    for (const bool known : { false, true }) {
        for (const EdgeNumber &edge : edgeNumbers()) {
            QTest::addRow("%s, %s", edge.tag, known ? "over the device" : "new device")
                << tableWithNumber(first, edge.number) << known << edge.taken;
        }
    }
}

void ArchiveImportTest::tableNumbersAtTheEdge()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, known);
    QFETCH(bool, taken);
    static const DeviceBuilder device(DeviceBuilder::standardPhysical());
    QJsonParseError error;
    QJsonDocument::fromJson(table, &error);
    QCOMPARE(error.error == QJsonParseError::NoError, taken);
    DataFolder data;
    const QString dev = known ? data.addDevice(device, true) : QString();
    QVERIFY(!known || !dev.isEmpty());
    const QString zip = data.dir.filePath("export.zip");
    testkit::ZipOptions options;
    options.extraEntries = { { "timestamps.json", table } };
    QVERIFY(device.writeExportZip(zip, options));

    QStringList results;
    QStringList notices;
    testkit::LogCapture log(10);
    importThroughTheSideloader(data, zip, itemOf(device), &results, &notices);
    QCOMPARE(results, QStringList { QString() });
    QCOMPARE(notices, QStringList());
    const QString folder = data.onlyDevice();
    QVERIFY(!known || folder == dev);
    QCOMPARE(readFile(folder + "/cache"), readFile(zip));
    QCOMPARE(log.messages().filter("Invalid json value - err: illegal number").size(), taken ? 0 : 1);
    const QString first = device.documents().first().entry;
    QCOMPARE(indexedTimes(folder), documentTimes(device, taken ? first : QString(), 1700000000));
}

int main(int argc, char **argv)
{
    // Child mode of the size-limit case: import under the caller's limits
    // and print the result text.
    if (argc == 4 && QByteArray(argv[1]) == "-child-import") {
        QCoreApplication app(argc, argv);
        R7KELDiskCache cache;
        cache.setDataPath(QFileInfo(QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath()).absolutePath());
        cache.query();
        R7KELDiskCacheItem item = cache.getItemByPath(QString::fromLocal8Bit(argv[2]));
        R7KELSideloader s;
        s.setDiskCache(&cache);
        s.processArchive({ QString::fromLocal8Bit(argv[3]), item });
        std::printf("%s\n", s.errors().join('\n').toUtf8().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    ArchiveImportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archiveimport.moc"

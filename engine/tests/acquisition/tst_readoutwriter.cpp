// The readout writes what it fetched on threads of its own while it fetches
// on: the archive and the index come out as when each file was written before
// the next was fetched, and a cancel, a failed file or a failed archive write
// that comes while files still wait to be written ends the run as before.
#include "ReadoutRig.h"

#include "R7CacheArchive.h"
#include "R7IndexTransaction.h"
#include "R7ReadoutWriter.h"

#include <R7DeviceDescription.h>
#include <R7ProtMem.h>

#include <QtTest>

#include <atomic>

using namespace readouttest;

namespace {

constexpr quint8 kGetFile = 0x42;

// Every row of the index, the full-text index's own blocks, and the schema
// by name (a new device's readers' indexes are made after its rows).
QString indexRows(const QString &folder)
{
    static const char *const queries[] = {
        "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name",
        "SELECT * FROM documents ORDER BY id",
        "SELECT * FROM sale ORDER BY id",
        "SELECT * FROM payforms ORDER BY id",
        "SELECT * FROM paydocs ORDER BY rowid",
        "SELECT * FROM kel ORDER BY id",
        "SELECT * FROM sqlite_sequence ORDER BY name",
        "SELECT id, hex(block) FROM textindex_data ORDER BY id",
        "PRAGMA integrity_check",
    };
    QStringList parts;
    for (const char *query : queries)
        parts << sql(folder, QString::fromLatin1(query));
    return parts.join("\n--\n");
}

// The index of `archive` built the way a readout built it file by file:
// each journal document as it comes in the archive, with its local-time
// file date, inside one transaction whose indexes are in place, committed
// as a readout commits it (recording the archive it describes).
bool serialIndex(const QString &archivePath, const QString &folder, int volume, const R7DeviceDescription &device)
{
    R7CacheArchive archive;
    if (!archive.open(archivePath))
        return false;
    R7IndexTransaction transaction(folder);
    R7ProtMem &index = transaction.index();
    if (!index.OpenDB())
        return false;
    transaction.start();
    for (int i = 0; i < archive.count(); ++i) {
        const R7CacheArchive::Entry entry = archive.entry(i);
        if (!index.validatePMFilePath(entry.name))
            continue;
        const std::optional<QByteArray> bytes = archive.read(i);
        if (!bytes)
            return false;
        index.AddFile(*bytes, entry.name, volume, QDateTime::fromSecsSinceEpoch(entry.mtime, Qt::LocalTime), device);
    }
    return index.fixTime(device) && transaction.commit(archivePath);
}

// The names of an archive's entries, in order, without the new folder's mark.
QStringList entryNames(const QString &archivePath)
{
    R7CacheArchive archive;
    QStringList names;
    if (!archive.open(archivePath))
        return { "(cannot open)" };
    for (int i = 0; i < archive.count(); ++i) {
        if (archive.entry(i).name != QLatin1String("mark"))
            names << archive.entry(i).name;
    }
    return names;
}

// The archive entries of the files the device was asked for, in the order
// it was first asked for each.
QStringList fetchOrder(const testkit::DeviceSimulator &sim, int volume)
{
    QStringList names;
    for (const testkit::SimRequest &r : sim.received()) {
        if (r.command != kGetFile || r.pos != 0)
            continue;
        const QString name
            = (r.path.startsWith("FMEM/") ? r.path : QString::number(volume) + "/" + r.path).toUpper();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// A device of `documents` generated documents (the benchmarks' large mode)
// served from a tree on disk.
struct LargeDevice
{
    QTemporaryDir dir;
    testkit::DeviceSpec spec;
    std::unique_ptr<testkit::DeviceSimulator> sim;

    explicit LargeDevice(int documents)
    {
        spec = testkit::DeviceBuilder::standardPhysical();
        testkit::VolumeSpec volume;
        volume.number = 1;
        spec.volumes = { volume };
        if (testkit::DeviceBuilder::writeLargeTree(spec, documents, dir.filePath("tree"), testkit::DeviceFiles, 0, 64))
            sim = std::make_unique<testkit::DeviceSimulator>(testkit::SimTree::fromFolder(dir.filePath("tree")));
    }
};

// The documents of a small device, then `large` files too big to wait
// together (fiscal-memory sized), spread over the list.
QVector<R7ReadoutWriter::File> writerInput(const testkit::DeviceBuilder &builder, int large)
{
    QVector<R7ReadoutWriter::File> files;
    R7ProtMem rules;
    for (const testkit::BuiltFile &file : builder.files()) {
        R7ReadoutWriter::File f;
        f.entry = file.name.toUpper();
        f.mtime = file.time.toSecsSinceEpoch();
        f.indexed = rules.validatePMFilePath(f.entry);
        f.bytes = file.bytes;
        files << f;
    }
    const qint64 size = R7ReadoutWriter::kQueuedBytes / 2 + 1;
    for (int k = 0; k < large; ++k) {
        R7ReadoutWriter::File f;
        f.entry = QStringLiteral("FMEM/BIG%1.DAT").arg(k);
        f.mtime = 1709600001 + 2 * k;
        f.bytes = QByteArray(int(size), char('a' + k));
        files.insert(files.size() * (k + 1) / (large + 1), f);
    }
    return files;
}

// An index and an archive writer in a folder, open the way phase 2 opens
// them.
struct Target
{
    QTemporaryDir dir;
    R7ProtMem index;
    R7CacheArchive::Writer archive;

    bool open(const QString &archivePath = QString())
    {
        index.SetPath(dir.path());
        if (!index.OpenDB())
            return false;
        index.startTransaction();
        return archive.create(archivePath.isEmpty() ? path() : archivePath);
    }
    QString path() const { return dir.filePath("cache"); }
    bool close() { return archive.close() && index.fixTime(R7DeviceDescription()) && index.commitTransaction(); }
};

R7DeviceDescription standardDescription(const testkit::DeviceBuilder &builder)
{
    Cache data;
    return data.cache.catalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(quint32(builder.deviceType())));
}

} // namespace

class ReadoutWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void writesAsSerial_data();
    void writesAsSerial();
    void abandonLeavesWholeFiles();
    void failedArchiveWriteSurfaces();
    void readoutIndexAsSerial_data();
    void readoutIndexAsSerial();
    void endsWhileFilesWait_data();
    void endsWhileFilesWait();
};

void ReadoutWriterTest::writesAsSerial_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("large");
    QTest::addColumn<int>("workers");
    QTest::newRow("a few documents") << 12 << 0 << 2;
    QTest::newRow("more documents than the queue holds") << 2 * R7ReadoutWriter::kWindow << 0 << 3;
    QTest::newRow("large files among them, one worker") << 40 << 3 << 1;
}

// The archive byte for byte and the index row for row as when each file is
// written in turn on the caller's thread.
void ReadoutWriterTest::writesAsSerial()
{
    QFETCH(int, documents);
    QFETCH(int, large);
    QFETCH(int, workers);
    const testkit::DeviceBuilder builder(smallDevice(documents));
    const R7DeviceDescription device = standardDescription(builder);
    const QVector<R7ReadoutWriter::File> files = writerInput(builder, large);

    Target serial;
    QVERIFY(serial.open());
    for (const R7ReadoutWriter::File &f : files) {
        if (f.indexed)
            serial.index.AddFile(f.bytes, f.entry, 1, QDateTime::fromSecsSinceEpoch(f.mtime, Qt::LocalTime), device);
        QVERIFY(serial.archive.add(f.entry, f.bytes, QDateTime::fromSecsSinceEpoch(f.mtime, Qt::UTC)));
    }
    QVERIFY(serial.close());

    Target threaded;
    QVERIFY(threaded.open());
    {
        R7ReadoutWriter writer(threaded.index, threaded.archive, device, 1, workers);
        for (const R7ReadoutWriter::File &f : files)
            QVERIFY(writer.push(f));
        QVERIFY(writer.finish());
        QCOMPARE(writer.errorCode(), 0);
    }
    QVERIFY(threaded.close());

    QVERIFY(sideloadtest::readFile(threaded.path()) == sideloadtest::readFile(serial.path()));
    QVERIFY(sql(serial.dir.path(), "SELECT count(*) FROM sale").toInt() > 0);
    QCOMPARE(indexRows(threaded.dir.path()), indexRows(serial.dir.path()));
}

// Stopped while files wait: what was written is a prefix of what was handed
// over, and the index lists exactly the documents of that prefix.
void ReadoutWriterTest::abandonLeavesWholeFiles()
{
    const testkit::DeviceBuilder builder(smallDevice(3 * R7ReadoutWriter::kWindow));
    const R7DeviceDescription device = standardDescription(builder);
    const QVector<R7ReadoutWriter::File> files = writerInput(builder, 0);
    Target target;
    QVERIFY(target.open());
    {
        R7ReadoutWriter writer(target.index, target.archive, device, 1, 2);
        for (const R7ReadoutWriter::File &f : files)
            QVERIFY(writer.push(f));
        writer.abandon();
    }
    QVERIFY(target.close());
    const QStringList written = entryNames(target.path());
    QStringList pushed;
    QStringList indexed;
    for (int i = 0; i < written.size(); ++i) {
        pushed << files.at(i).entry;
        if (files.at(i).indexed)
            indexed << files.at(i).entry;
    }
    QCOMPARE(written, pushed);
    const QString rows = sql(target.dir.path(), "SELECT filepath FROM documents ORDER BY id");
    QCOMPARE(rows.isEmpty() ? QStringList() : rows.split('\n'), indexed);
    QCOMPARE(sql(target.dir.path(), "SELECT count(DISTINCT filepath) FROM sale WHERE filepath NOT IN "
                                    "(SELECT filepath FROM documents)"),
             QString("0"));
}

// A disk that takes nothing: the writer's failure reaches the hand-over,
// which takes no more files, and the end, with the writer's code.
void ReadoutWriterTest::failedArchiveWriteSurfaces()
{
    const testkit::DeviceBuilder builder(smallDevice(20));
    const R7DeviceDescription device = standardDescription(builder);
    const QVector<R7ReadoutWriter::File> files = writerInput(builder, 2);
    Target target;
    QVERIFY(target.open("/dev/full"));
    R7ReadoutWriter writer(target.index, target.archive, device, 1, 2);
    int taken = 0;
    for (const R7ReadoutWriter::File &f : files) {
        if (!writer.push(f))
            break;
        ++taken;
    }
    QVERIFY(!writer.finish());
    QVERIFY(writer.errorCode() != 0);
    QVERIFY(!writer.push(files.first()));
    QVERIFY(!target.archive.close());
}

void ReadoutWriterTest::readoutIndexAsSerial_data()
{
    QTest::addColumn<int>("generated"); // 0: the standard small device
    QTest::newRow("standard device") << 0;
    QTest::newRow("generated device") << 1500;
}

// A new device's readout: the archive holds the files in the order they were
// fetched, and the index the rows of a serial readout.
void ReadoutWriterTest::readoutIndexAsSerial()
{
    QFETCH(int, generated);
    std::unique_ptr<SimDevice> small;
    std::unique_ptr<LargeDevice> large;
    testkit::DeviceSimulator *sim = nullptr;
    int type = 0;
    if (generated == 0) {
        small = std::make_unique<SimDevice>();
        sim = small->sim.get();
        type = small->builder->deviceType();
    } else {
        large = std::make_unique<LargeDevice>(generated);
        QVERIFY(large->sim);
        sim = large->sim.get();
        type = testkit::DeviceBuilder(large->spec).deviceType();
    }
    QVERIFY(sim->start(Front::Udp) != 0);
    Cache data;
    const PhaseRun run = runPhase(data.phase2(itemFor(*sim, Front::Udp, 1, type)).get(), true);
    QCOMPARE(run.result().status, 0);
    const QString folder = run.item.path;
    QCOMPARE(entryNames(folder + "/cache"), fetchOrder(*sim, 1));
    if (small)
        QCOMPARE(checkFolder(folder, *small, true), QString());

    QTemporaryDir reference;
    const R7DeviceDescription device
        = data.cache.catalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(quint32(type)));
    QVERIFY(serialIndex(folder + "/cache", reference.path(), 1, device));
    const QString rows = indexRows(folder);
    QVERIFY(sql(folder, "SELECT count(*) FROM sale").toInt() > 0);
    QCOMPARE(rows, indexRows(reference.path()));
}

void ReadoutWriterTest::endsWhileFilesWait_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("known");
    QTest::newRow("cancel, known device") << true << true;
    QTest::newRow("cancel, new device") << true << false;
    QTest::newRow("failed file, known device") << false << true;
}

// A journal of many new files, ended near its end while the files before
// still wait to be written: a cancel leaves the folder as it was (a new
// device's goes), a failed file keeps every file before it, whole, and none
// after.
void ReadoutWriterTest::endsWhileFilesWait()
{
    QFETCH(bool, cancel);
    QFETCH(bool, known);
    SimDevice device;
    QVERIFY(device.start(Front::Udp));
    Cache data;
    R7KELDiskCacheItem item = itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType());
    QStringList added;
    if (known) {
        const PhaseRun first = runPhase(data.phase2(item).get(), true);
        QCOMPARE(first.result().status, 0);
        item = first.item;
        added = device.advance(600);
    } else {
        added = device.advance(600);
    }
    const QString stopAt = added.at(500);
    const QString before = known ? folderDigest(item.path) : QString();
    std::unique_ptr<R7KELReadout> worker = data.phase2(item);
    std::atomic<R7KELReadout *> target { worker.get() };
    if (cancel) {
        device.sim->setRequestHook([&target, stopAt](const testkit::SimRequest &r) {
            if (r.command == kGetFile && r.path == stopAt && target.load())
                target.load()->onCancelled();
        });
    } else {
        device.sim->addFault({ testkit::SimFault::ErrorReply, 1, kGetFile, stopAt, 0, 0 });
    }
    const PhaseRun run = runPhase(worker.get(), true);
    target.store(nullptr);
    QCOMPARE(run.results.size(), 1);
    if (cancel) {
        QCOMPARE(run.result().status, 8);
        QCOMPARE(run.result().message, QString("Odczyt przerwany przez użytkownika."));
        if (known)
            QCOMPARE(folderDigest(item.path), before);
        else
            QCOMPARE(QDir(data.cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(leftovers(data.cacheRoot()), QStringList());
        return;
    }
    QCOMPARE(run.result().status, 5);
    QCOMPARE(run.result().message, "Błąd odczytu pliku: " + stopAt + ". Dane już odczytane zostaną zachowane.");
    const QStringList entries = entryNames(item.path + "/cache");
    const QStringList listed = sql(item.path, "SELECT filepath FROM documents").split('\n');
    for (int i = 0; i < added.size(); ++i) {
        const QString name = "1/" + added.at(i);
        QCOMPARE(entries.contains(name), i < 500);
        QCOMPARE(listed.contains(name), i < 500);
    }
    QCOMPARE(sql(item.path, "PRAGMA integrity_check"), QString("ok"));
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

QTEST_MAIN(ReadoutWriterTest)
#include "tst_readoutwriter.moc"

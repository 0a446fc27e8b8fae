// How a readout of a known device ends when something goes wrong: every
// failure, full disk, failed sync and cancel restores the folder byte for
// byte; a failed journal file keeps what was read; a description that cannot
// be written keeps the committed data; a truncated archive with a good backup
// reads on. (An archive that does not open, with no backup that does, is
// replaced by the readout: tst_unsettledfolder.)
#include "ReadoutRig.h"
#include "SyscallTrace.h"

#include "Files.h"
#include "LogCapture.h"

#include <FSPSession.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <atomic>

#include <signal.h>

using namespace readouttest;

namespace {

constexpr quint8 kDirListing = 0x41;
constexpr quint8 kGetFile = 0x42;

// The faults come from three sides: the simulated device, the folder on disk, and the limits or
// strace rules put on a separate runner process. The data table carries them as int, and
// restoresFolder() casts them back.
enum class Fault {
    FmemFileFails,
    FmemShortAlways,
    FmemListedLonger,
    ListingRefused,
    ListingSilent,
    CancelScan,
    CancelFmem,
    CancelJournal,
    IndexLocked,
    IndexIsDirectory,
    DiskFull,
    BackupDiskFull,
    // A sync that the disk fails (EIO, by strace).
    ArchiveSyncFails,
    BackupFolderSyncFails,
    CompactionFolderSyncFails,
};

// A device read once into the cache; the device has moved on since.
struct KnownDevice
{
    SimDevice device;
    Cache data;
    R7KELDiskCacheItem item;
    QStringList added;

    // Reads the device once in full and, only if that ended with status 0, keeps the resulting
    // item and lets the device move on. The tests thus start from a folder that is behind its
    // device. Call it before using item or added, which are empty until then.
    bool setUp()
    {
        if (!device.start(Front::Udp))
            return false;
        const PhaseRun first = runPhase(
            data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).get(), true);
        if (first.result().status != 0)
            return false;
        item = first.item;
        added = device.advance(4);
        device.sim->resetCounters();
        return true;
    }
    QString file(const QString &name) const { return QDir(item.path).filePath(name); }
    // Runs readout_runner for this item, optionally under a file-size limit
    // or under strace with its arguments.
    QProcess *startRunner(const QString &itemPath, qint64 sizeLimit = -1, const QStringList &strace = {})
    {
        // The item reaches the other process as a JSON file in the cache's temporary directory, so
        // that directory must last as long as the runner does.
        QJsonObject object;
        item.toJson(object);
        const QString json = data.dir.filePath("item.json");
        sideloadtest::writeFile(json, QJsonDocument(object).toJson());
        auto *p = new QProcess;
        // The runner's arguments go by position: directory, item file, folder path, volume, then
        // the limit if there is one. The "-" holds the place of an empty path, which is how a
        // device without a folder is passed.
        QStringList args { data.dir.path(), json, itemPath.isEmpty() ? "-" : itemPath, QString::number(item.volid) };
        if (sizeLimit >= 0)
            args << QString::number(sizeLimit);
        const QString runner = testkit::buildProgram(QStringLiteral("readout_runner"));
        if (strace.isEmpty()) {
            p->start(runner, args);
        } else {
            p->setProcessEnvironment(syscalltrace::environment());
            // strace takes its own options first, then the program to trace followed by that
            // program's arguments.
            p->start(QStringLiteral("strace"), strace + QStringList { runner } + args);
        }
        // The process has no parent, so the caller owns it. start() does not wait, so the caller
        // must also wait for the process to start or finish.
        return p;
    }
};

} // namespace

// Each test builds its own device and cache or its own temporary directory, so a fault planted in
// one cannot reach the next.
class ReadoutFailuresTest : public QObject
{
    Q_OBJECT
private slots:
    void restoresFolder_data();
    void restoresFolder();
    void describeFails();
    void writeDeviceJsonRefused();
    void truncatedArchiveWithBackup();
    void killed_data();
    void killed();
};

void ReadoutFailuresTest::restoresFolder_data()
{
    // The status follows the part that failed: 5 for reading the device, 8 for a cancel, 9 for the
    // index, 4 for the backup and 6 for writing the archive.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a prefix for the texts that carry an outside error
    const QString fmFailed = "Błąd odczytu pliku: FMEM/RECDATA.DAT";
    const QString scan = "Wystąpił błąd w trakcie skanowania katalogów.";
    QTest::newRow("fiscal-memory file fails") << int(Fault::FmemFileFails) << 5 << fmFailed;
    QTest::newRow("fiscal-memory file always short") << int(Fault::FmemShortAlways) << 5 << fmFailed;
    QTest::newRow("fiscal-memory file listed longer") << int(Fault::FmemListedLonger) << 5 << fmFailed;
    QTest::newRow("listing refused") << int(Fault::ListingRefused) << 5 << scan;
    QTest::newRow("listing silent five times") << int(Fault::ListingSilent) << 5 << scan;
    QTest::newRow("cancel during the scan") << int(Fault::CancelScan) << 8 << "Odczyt przerwany przez użytkownika";
    QTest::newRow("cancel during the fiscal memory") << int(Fault::CancelFmem) << 8
                                                     << "Odczyt przerwany przez użytkownika";
    QTest::newRow("cancel during the journal") << int(Fault::CancelJournal) << 8
                                               << "Odczyt przerwany przez użytkownika.";
    QTest::newRow("index locked by a reader") << int(Fault::IndexLocked) << 9 << "Błąd bazy danych: ";
    QTest::newRow("index is a directory")
        << int(Fault::IndexIsDirectory) << 9 << "Nie można otworzyć pliku bazy danych w lokalizacji: ";
    // The index reaches the limit first (EFBIG, an I/O error to SQLite): its
    // failed insert fails the readout.
    QTest::newRow("disk full") << int(Fault::DiskFull) << 9 << "Błąd wykonania zapytania do bazy danych: ";
    QTest::newRow("disk full for the backup") << int(Fault::BackupDiskFull) << 4
                                              << "Wykonanie kopii bezpieczeństwa pliku pamięci podręcznej nie powiodło "
                                                 "się. Plik: ";
    QTest::newRow("the archive's sync fails") << int(Fault::ArchiveSyncFails) << 6
                                              << "Nie można zapisać do pliku cache. Błąd: ";
    QTest::newRow("the folder's sync after the backup fails")
        << int(Fault::BackupFolderSyncFails) << 4
        << "Wykonanie kopii bezpieczeństwa pliku pamięci podręcznej nie powiodło się. Plik: ";
    QTest::newRow("the folder's sync after the compaction fails")
        << int(Fault::CompactionFolderSyncFails) << 6 << "Nie można zapisać do pliku cache. Błąd: ";
}

// Plants one fault, takes a digest of the folder, runs a readout that must fail, and requires the
// same digest afterwards. Most faults run in this process; those that need a file-size limit or
// strace run in readout_runner, so that the test itself is not hit by them.
void ReadoutFailuresTest::restoresFolder()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(QString, message);
    KnownDevice known;
    QVERIFY(known.setUp());
    testkit::DeviceSimulator &sim = *known.device.sim;
    const QString recdata = "FMEM/RECDATA.DAT";
    std::unique_ptr<R7KELReadout> worker = known.data.phase2(known.item, 10);
    // The request hook reads this pointer while the readout is under way, hence the atomic. It is
    // cleared once the run is over, so that a later request cancels nothing.
    std::atomic<R7KELReadout *> target { worker.get() };
    // The hook outlives this call, so it copies the command and path and keeps only target by
    // reference.
    const auto cancelAt = [&](quint8 command, const QString &path) {
        sim.setRequestHook([&target, command, path](const testkit::SimRequest &r) {
            if (r.command == command && r.path == path && target.load())
                target.load()->onCancelled();
        });
    };
    // Declared outside the switch because the reader must hold its lock for the whole readout,
    // well past its own case.
    QProcess reader;
    switch (Fault(fault)) {
    case Fault::FmemFileFails:
        sim.addFault({ testkit::SimFault::ErrorReply, 1, kGetFile, recdata, 0, 0 });
        break;
    case Fault::FmemShortAlways:
        sim.addFault({ testkit::SimFault::ShortBlock, 1, kGetFile, recdata, 0, 0 });
        break;
    case Fault::FmemListedLonger: {
        testkit::SimTree tree = known.device.tree();
        // The listing promises 100 bytes more than the file holds, so the readout can never
        // collect the size it was told.
        tree.setListedSize(recdata, quint32(tree.file(recdata).size() + 100));
        sim.setTree(tree);
        break;
    }
    case Fault::ListingRefused: {
        testkit::SimTree tree = known.device.tree();
        tree.refuseListing("EJ0/DOC");
        sim.setTree(tree);
        break;
    }
    case Fault::ListingSilent:
        // The row expects the readout to give up only after repeated silence, so a short timeout
        // keeps the test from dragging.
        worker->setTimeout(1);
        sim.addFault({ testkit::SimFault::Silence, 1, kDirListing, "EJ0/DOC", 0, 0 });
        break;
    case Fault::CancelScan:
        cancelAt(kDirListing, "EJ0/DOC");
        break;
    case Fault::CancelFmem:
        // A second changed file after the one where the cancel comes.
        known.device.setFile("FMEM/RECIDX.DAT", sideloadtest::readFile(known.device.treePath() + "/FMEM/RECIDX.DAT") + "x",
                             1709600001);
        known.device.reload();
        cancelAt(kGetFile, recdata);
        break;
    case Fault::CancelJournal:
        cancelAt(kGetFile, known.added.at(1));
        break;
    case Fault::IndexLocked:
        // isolation_level=None leaves transactions to the script. A plain BEGIN takes no lock in
        // SQLite yet; the SELECT takes the shared one, and the open transaction keeps it until
        // stdin closes.
        reader.start("python3", { "-c",
                                  "import sqlite3, sys\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('BEGIN')\n"
                                  "c.execute('SELECT count(*) FROM documents').fetchall()\n"
                                  "print('locked', flush=True)\n"
                                  "sys.stdin.read()\n",
                                  known.file("documents.db") });
        // Without waiting for this line the readout could reach the index before the lock is held,
        // and the row would fail now and then.
        QVERIFY(reader.waitForReadyRead(30000));
        QCOMPARE(reader.readLine().trimmed(), QByteArray("locked"));
        break;
    case Fault::IndexIsDirectory:
        // SQLite cannot open a directory as a database. The directory is part of the state to be
        // restored, so it must still be there after the run.
        QVERIFY(QFile::remove(known.file("documents.db")));
        QVERIFY(QDir().mkdir(known.file("documents.db")));
        break;
    case Fault::CompactionFolderSyncFails:
        // A cached copy that no longer reads: fetched again, then compacted.
        QVERIFY(damageInPlace(known.file("cache"), "1/" + known.device.documents().at(2)));
        break;
    // Nothing is prepared for these four: their fault is put on the runner process further down.
    case Fault::DiskFull:
    case Fault::BackupDiskFull:
    case Fault::ArchiveSyncFails:
    case Fault::BackupFolderSyncFails:
        break;
    }
    // Taken after the switch, because some faults change the folder themselves; an earlier digest
    // would count the planted damage as a difference.
    const QString before = folderDigest(known.item.path);

    R7KELReadoutResult result;
    // In a process of its own: under a file-size limit, or under strace.
    QStringList strace;
    if (Fault(fault) == Fault::ArchiveSyncFails)
        strace = syscalltrace::failingSync("fdatasync", known.file("cache"));
    if (Fault(fault) == Fault::BackupFolderSyncFails)
        strace = syscalltrace::failingSync("fsync", known.item.path, 1);
    // The first sync of the folder is the backup's, the second the write mark's.
    if (Fault(fault) == Fault::CompactionFolderSyncFails)
        strace = syscalltrace::failingSync("fsync", known.item.path, 3);
    if (Fault(fault) == Fault::DiskFull || Fault(fault) == Fault::BackupDiskFull || !strace.isEmpty()) {
        // For an archive of 100000 bytes, DiskFull allows files of up to 100512 bytes, so the
        // archive has little room to grow. BackupDiskFull allows 50000, so a full copy of the
        // archive cannot be written. The strace rows get -1, and startRunner() then passes no
        // limit.
        const qint64 size = QFileInfo(known.file("cache")).size();
        const qint64 limit
            = Fault(fault) == Fault::DiskFull ? size + 512 : Fault(fault) == Fault::BackupDiskFull ? size / 2 : -1;
        std::unique_ptr<QProcess> runner(known.startRunner(known.item.path, limit, strace));
        QVERIFY(runner->waitForFinished(120000));
        const QString out = QString::fromUtf8(runner->readAllStandardOutput()).trimmed();
        // The runner prints the status, a space and the message, which may contain spaces itself:
        // "5 a b" gives 5 and "a b". Empty output would give status 0, which no row expects, so a
        // runner that printed nothing fails the comparison below.
        result.status = out.section(' ', 0, 0).toInt();
        result.message = out.section(' ', 1);
    } else {
        const PhaseRun run = runPhase(worker.get(), true);
        target.store(nullptr);
        QCOMPARE(run.results.size(), 1);
        result = run.result();
    }
    // End of input finishes the script's read(), so it exits and gives up its lock before the
    // folder is examined.
    if (reader.state() != QProcess::NotRunning) {
        reader.closeWriteChannel();
        QVERIFY(reader.waitForFinished(30000));
    }
    QCOMPARE(result.status, status);
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    // A text ending in ": " goes on with an outside error, so only its beginning is compared. The
    // others must match whole: the cancel texts differ only in a final full stop, which the prefix
    // check alone would let through for the shorter one.
    if (!message.endsWith(": "))
        QCOMPARE(result.message, message);
    QCOMPARE(folderDigest(known.item.path), before);
    QCOMPARE(leftovers(known.data.cacheRoot()), QStringList());
    // The archive back from its backup holds the damaged copy again.
    if (Fault(fault) != Fault::IndexIsDirectory && Fault(fault) != Fault::CompactionFolderSyncFails)
        QCOMPARE(checkFolder(known.item.path, known.device, false, false), QString());
}

// A description that cannot be written after the commit: the data of a known
// device stays (archive and index agree), the old description stays whole.
void ReadoutFailuresTest::describeFails()
{
    KnownDevice known;
    QVERIFY(known.setUp());
    QVERIFY(QFile::remove(known.file("device.json")));
    // A directory in the file's place makes the write fail whatever permissions the user running
    // the test has.
    QVERIFY(QDir().mkdir(known.file("device.json")));
    const PhaseRun run = runPhase(known.data.phase2(known.item).get(), true);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(run.result().status, 7);
    QVERIFY2(run.result().message.startsWith("Błąd zapisu pliku opisu urządzenia: "), qPrintable(run.result().message));
    QVERIFY(QFileInfo(known.file("device.json")).isDir());
    QCOMPARE(leftovers(known.data.cacheRoot()), QStringList());
    const QStringList entries = zipEntries(known.file("cache"));
    for (const QString &doc : known.added) {
        QVERIFY(entries.contains("1/" + doc));
        // Exactly one row for each added document: 0 would mean that the archive is ahead of the
        // index, 2 that a document was entered twice.
        QCOMPARE(sql(known.item.path, "SELECT count(*) FROM documents WHERE filepath = '1/" + doc + "'"), QString("1"));
    }
    QCOMPARE(sql(known.item.path, "PRAGMA integrity_check"), QString("ok"));
}

void ReadoutFailuresTest::writeDeviceJsonRefused()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath("device.json")));
    R7KELDiskCacheItem item;
    item.path = dir.path();
    R7KELReadout readout;
    // The item has nothing but a path, so the write is tried without a device or a readout before
    // it.
    readout.setItem(item);
    QSignalSpy finished(&readout, &R7KELReadout::finished);
    // The capture has to be in place before the call. The refusal must show in three ways: the
    // return value, a single finished signal with status 7, and a log line.
    testkit::LogCapture log;
    QVERIFY(!readout.writeDeviceJson());
    QCOMPARE(finished.size(), 1);
    const auto r = finished.first().first().value<R7KELReadoutResult>();
    QCOMPARE(r.status, 7);
    QVERIFY(r.message.startsWith("Błąd zapisu pliku opisu urządzenia: "));
    QVERIFY(log.text().contains("Cannot save device data to: "));
}

// A "cache" cut short by a crash, with the good backup beside it: the backup
// comes back and only what it lacks is fetched.
void ReadoutFailuresTest::truncatedArchiveWithBackup()
{
    KnownDevice known;
    QVERIFY(known.setUp());
    QVERIFY(QFile::copy(known.file("cache"), known.file("cache.bak")));
    QFile cache(known.file("cache"));
    // A ZIP archive keeps its directory of entries at the end, so the half that remains cannot be
    // opened as an archive.
    QVERIFY(cache.resize(cache.size() / 2));
    const PhaseRun run = runPhase(known.data.phase2(known.item).get(), true);
    QCOMPARE(run.result().status, 0);
    QStringList fetched;
    for (const testkit::SimRequest &r : known.device.sim->received()) {
        // A file is fetched in blocks, so only the request at position 0 counts as its start, and
        // a repeated start is listed once. Both lists are sorted below because the order of
        // fetching is not what is tested.
        if (r.command == kGetFile && r.pos == 0 && !fetched.contains(r.path))
            fetched << r.path;
    }
    fetched.sort();
    QStringList expected = known.added;
    // The fiscal-memory file is due again beside the added documents. Any further name in fetched
    // would mean that something the backup already held was read again.
    expected << "FMEM/RECDATA.DAT";
    expected.sort();
    QCOMPARE(fetched, expected);
    QCOMPARE(checkFolder(known.item.path, known.device, true), QString());
}

void ReadoutFailuresTest::killed_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("point"); // 0 scan, 1 fiscal memory, 2 journal
    for (bool known : { true, false }) {
        const QString who = known ? "known device, " : "new device, ";
        QTest::newRow(qPrintable(who + "during the scan")) << known << 0;
        QTest::newRow(qPrintable(who + "during a fiscal-memory file")) << known << 1;
        QTest::newRow(qPrintable(who + "at the third journal file")) << known << 2;
    }
}

// Killed mid-run: the disk cache's rescan restores the folder (or removes a
// new device's orphan), and the next readout completes it.
void ReadoutFailuresTest::killed()
{
    QFETCH(bool, known);
    QFETCH(int, point);
    KnownDevice device;
    QVERIFY(device.setUp());
    // Kept apart from item.path, which is cleared below for a new device.
    QString folder = device.item.path;
    // A new device is made from the known one by removing its folder and clearing the path and
    // entries. The runner then gets "-" instead of a folder.
    if (!known) {
        device.data.cache.query();
        QVERIFY(device.data.cache.remove(folder));
        device.data.cache.query();
        QCOMPARE(device.data.deviceFolders(), QStringList());
        device.item.path.clear();
        device.item.entries.clear();
    }
    const QString before = known ? folderDigest(folder) : QString();
    // A new device has all its documents to fetch, a known one only the added ones, so the third
    // file is taken from a different list.
    const QString journalTarget = known ? device.added.at(2) : device.device.documents().at(2);
    // Stays 0 until the runner has started. The hook must not use that value, since kill() with
    // pid 0 signals the caller's whole process group, the test included.
    std::atomic<qint64> pid { 0 };
    std::atomic<bool> killedOnce { false };
    device.device.sim->setRequestHook([&](const testkit::SimRequest &r) {
        const bool hit = (point == 0 && r.command == kDirListing && r.path == "EJ0/DOC")
                         || (point == 1 && r.command == kGetFile && r.path == "FMEM/RECDATA.DAT")
                         || (point == 2 && r.command == kGetFile && r.path == journalTarget);
        // The pid is tested before the exchange, so a request that comes too early does not use up
        // the one kill.
        if (hit && pid.load() > 0 && !killedOnce.exchange(true))
            ::kill(pid_t(pid.load()), SIGKILL);
    });
    std::unique_ptr<QProcess> runner(device.startRunner(device.item.path));
    QVERIFY(runner->waitForStarted(30000));
    pid.store(runner->processId());
    QVERIFY(runner->waitForFinished(120000));
    // Both checks make sure that the run was really cut short: the hook has fired, and the process
    // ended by a signal, which Qt reports as CrashExit.
    QVERIFY(killedOnce.load());
    QCOMPARE(runner->exitStatus(), QProcess::CrashExit);
    // The hook holds references to locals and the pid of a process that is gone, so it is taken
    // out before the next readout asks for the same files.
    device.device.sim->setRequestHook({});

    const QList<R7KELDiskCacheItem> items = device.data.cache.query();
    if (known) {
        QCOMPARE(items.size(), 1);
        // Opening the index rolls a left-over transaction back.
        QCOMPARE(sql(folder, "PRAGMA integrity_check"), QString("ok"));
        // Compared after the query above, since a journal file left by the killed transaction
        // could still count as a difference before the rollback.
        QCOMPARE(folderDigest(folder), before);
    } else {
        QCOMPARE(items.size(), 0);
        QCOMPARE(device.data.deviceFolders(), QStringList());
    }

    // A known device goes on with the item the rescan found, not the one from before the kill, and
    // takes over the volume and connection data. A new device starts again with an empty path.
    R7KELDiskCacheItem item = known ? items.first() : device.item;
    item.volid = device.device.volume;
    item.proto = device.item.proto;
    item.ip = device.item.ip;
    item.port = device.item.port;
    const PhaseRun run = runPhase(device.data.phase2(item).get(), true);
    QCOMPARE(run.result().status, 0);
    // The path comes from the finished run, because a new device has no folder until its readout
    // makes one.
    QCOMPARE(checkFolder(run.item.path, device.device, true), QString());
    QCOMPARE(leftovers(device.data.cacheRoot()), QStringList());
}

QTEST_GUILESS_MAIN(ReadoutFailuresTest)
#include "tst_readoutfailures.moc"

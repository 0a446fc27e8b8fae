// The register of cached devices: rescans that recover interrupted writes and
// never delete a backup, that list whatever folder may refuse a new device
// (and nothing else refuses one), removal that stays inside the cache, atomic
// descriptions, the fiscal-memory model from the archive, the busy guard,
// concurrent use by the GUI thread and a worker, and a writer killed at every
// step of its protocol.
#include "R7KELDiskCache.h"

#include "CacheTestRig.h"
#include "DeviceBuilder.h"
#include "Files.h"
#include "R7CacheArchive.h"
#include "R7DeviceFileCheck.h"
#include "R7DeviceFolderSteps.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"

#include <R7ProtMem.h>

#include <R7fm.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cachetest;

namespace {

// A data folder with its "cache" and a disk cache on it.
struct Rig
{
    // Declared before the cache on purpose: members are destroyed in reverse order, so the cache
    // object is gone before the temporary folder is deleted under it.
    QTemporaryDir data;
    R7KELDiskCache cache;
    // The cache is told the folder above "cache", not "cache" itself; root() and folder() append
    // that step, so the tests' paths must be built through them to match the paths the cache
    // reports.
    Rig() { cache.setDataPath(data.path()); }
    QString root() const { return data.path() + QStringLiteral("/cache"); }
    QString folder(const QString &name) const { return root() + QLatin1Char('/') + name; }
};

// The number goes into the text without any JSON escaping, so callers must pass one with no quotes
// or backslashes, or the description stops being valid.
QByteArray deviceJson(const QString &uniq)
{
    return "{\"uniq\":\"" + uniq.toUtf8() + "\",\"pm\": false,\"type\":104}";
}

// A tiny valid archive with the given entry names.
bool writeArchive(const QString &path, const QStringList &names)
{
    // Each entry's content is its own name and the time is a fixed UTC moment, so an archive
    // depends only on the names given. The first entry that cannot be added ends the work with
    // false.
    R7CacheArchive::Writer writer;
    if (!writer.create(path))
        return false;
    for (const QString &name : names) {
        if (!writer.add(name, name.toUtf8(), QDateTime(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC)))
            return false;
    }
    return writer.close();
}

// Builds a device folder from a list in which each name is also a recipe. Archives get two
// entries, "FMEM/RECIDX.DAT" and the name they were written under, so a "cache" whose second entry
// reads "cache.bak" is known to have come from the backup. Names such as "broken-json" write
// device.json and "broken-cache" writes cache, so listing both forms would overwrite one with the
// other. Unknown names become small files holding their own name.
void makeFolder(const Rig &rig, const QString &name, const QStringList &files, const QString &uniq = QStringLiteral("U"))
{
    // The folder is made even for an empty list of files, which the row for a user's empty folder
    // relies on.
    QDir().mkpath(rig.folder(name));
    for (const QString &file : files) {
        const QString path = rig.folder(name) + QLatin1Char('/') + file;
        if (file == QLatin1String("device.json") || file == QLatin1String("device.json.bak"))
            testkit::writeWholeFile(path, deviceJson(uniq));
        else if (file == QLatin1String("cache") || file == QLatin1String("cache.bak"))
            writeArchive(path, { QStringLiteral("FMEM/RECIDX.DAT"), file });
        else if (file == QLatin1String("broken-json"))
            testkit::writeWholeFile(rig.folder(name) + QStringLiteral("/device.json"), "{broken");
        else if (file == QLatin1String("broken-cache"))
            testkit::writeWholeFile(rig.folder(name) + QStringLiteral("/cache"), "PK not a zip");
        // A description the system will not open now (a link to a name too
        // long for it: ENAMETOOLONG), as one of another owner: it cannot be
        // read now. (A link to itself never reads: that is damage.)
        else if (file == QLatin1String("unreadable-json"))
            QFile::link(QString(300, QLatin1Char('x')), rig.folder(name) + QStringLiteral("/device.json"));
        // A mark that is no file: it cannot be read.
        else if (file == QLatin1String("unreadable-mark"))
            QDir(rig.folder(name)).mkdir(QStringLiteral("writing"));
        else
            testkit::writeWholeFile(path, file.toUtf8());
    }
}

// Keeps the order of the list, so comparing its result checks the sorting as well as the contents.
QStringList listedUniqs(const QList<R7KELDiskCacheItem> &items)
{
    QStringList out;
    for (const R7KELDiskCacheItem &i : items)
        out << i.uniq;
    return out;
}

// Starts one process that holds the folder's lock until it is killed, as a
// program that is writing the folder does; true once it holds it.
bool holdFolderLock(QProcess &holder, const QString &folder)
{
    // With "-c" the first argument after the program text is sys.argv[1], here the folder. The
    // lock is an flock on the folder itself, which the kernel drops when the process dies, so
    // killing the holder is enough to free it. The sleep of 120 seconds limits how long a
    // forgotten holder can stay.
    holder.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import fcntl, os, sys, time\n"
                           "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                           "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                           "time.sleep(120)\n"),
            folder });
    // A started process need not hold the lock yet, so the folder is probed until another holder
    // shows, for 20 seconds at most. The holder's own request waits for the lock, so a probe that
    // gets there first only delays it.
    return holder.waitForStarted()
        && QTest::qWaitFor(
            [&] { return R7FolderLock().tryLock(folder) == R7FolderLock::Result::HeldElsewhere; }, 20000);
}

// Lists the entries in archive order. An archive that does not open gives one marker line instead
// of an empty list, so tests can tell it from an archive with no entries and can expect it by
// name.
QStringList entryNames(const QString &zip)
{
    R7CacheArchive archive;
    QStringList out;
    if (!archive.open(zip))
        return { QStringLiteral("<does not open>") };
    for (int i = 0; i < archive.count(); ++i)
        out << archive.entry(i).name;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like a test with "_data" added
// supplies its rows. Each test builds its own Rig, so no state passes from one row or test to the
// next.
class DiskCacheTest : public QObject
{
    Q_OBJECT
private slots:
    void rescanSortsByCodeUnits();
    void rescanClassifiesFolders_data();
    void rescanClassifiesFolders();
    void whatMayRefuseANewDeviceIsListed_data();
    void whatMayRefuseANewDeviceIsListed();
    void aBusyFolderIsLeftAlone();
    void removalStaysInsideTheCache_data();
    void removalStaysInsideTheCache();
    void removeForgetsLinksAndOutsideFoldersButKeepsTheirFiles();
    void removingALinkedDeviceTakesOnlyTheLink_data();
    void removingALinkedDeviceTakesOnlyTheLink();
    void removeRefusesUnknownAndBusyFolders();
    void aFolderAnotherProgramWritesIsLeftAlone();
    void aSecondWriterOfThisProgramIsToldTheDeviceIsBeingWritten();
    void aCutOffWriteWithAnUnreadableMarkIsLeftAsItIs();
    void aCutOffWriteWithADamagedIndexIsSettledByItsArchive_data();
    void aCutOffWriteWithADamagedIndexIsSettledByItsArchive();
    void putToCacheTakesAFileOrAFolder();
    void aFailedUpdateLeavesTheOldDescription();
    void fiscalMemoryFromTheArchive_data();
    void fiscalMemoryFromTheArchive();
    void workerRescansWhileTheGuiReads();
    void killedWriterLosesNothing_data();
    void killedWriterLosesNothing();
    void eachDeviceFileIsJudgedByItsBytes_data();
    void eachDeviceFileIsJudgedByItsBytes();
};

// The three folders are made so that wrong orders show. By folder the numbers would come as B, A,
// a, and ignoring case "a" would stand before "B". By code units A is 65, B is 66 and a is 97,
// which gives A, B, a.
void DiskCacheTest::rescanSortsByCodeUnits()
{
    Rig rig;
    makeFolder(rig, QStringLiteral("1"), { QStringLiteral("device.json"), QStringLiteral("cache") }, QStringLiteral("B"));
    makeFolder(rig, QStringLiteral("2"), { QStringLiteral("device.json"), QStringLiteral("cache") }, QStringLiteral("A"));
    makeFolder(rig, QStringLiteral("3"), { QStringLiteral("device.json"), QStringLiteral("cache") }, QStringLiteral("a"));
    QCOMPARE(listedUniqs(rig.cache.query()), (QStringList { "A", "B", "a" }));
    // items() gives the list kept from the last scan, so it must agree with what query() has just
    // returned, order included.
    QCOMPARE(listedUniqs(rig.cache.items()), (QStringList { "A", "B", "a" }));
    QCOMPARE(rig.cache.getPathByUniq(QStringLiteral("a")), rig.folder(QStringLiteral("3")));
    QCOMPARE(rig.cache.getItemByPath(rig.folder(QStringLiteral("1"))).uniq, QStringLiteral("B"));
    // Lookup minds the case too: "B" is in the list, "b" is not.
    QVERIFY(!rig.cache.containsUniq(QStringLiteral("b")));
    // Asking for an unknown number is no error: an item comes back all the same, with its port at
    // 2121.
    QCOMPARE(rig.cache.getItemByUniq(QStringLiteral("none")).port, 2121);
}

// Each row is a folder as an interrupted or foreign program may leave it, whether the scan lists
// it, and which files remain. The names in "after" are in sorted order, because the test sorts
// what it finds before comparing.
void DiskCacheTest::rescanClassifiesFolders_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("after"); // the folder's files after the rescan; empty: deleted
    QTest::newRow("device folder") << QStringList { "device.json", "cache", "documents.db" } << true
                                   << QStringList { "cache", "device.json", "documents.db" };
    // An index and a description do not make a device without an archive or a backup of one.
    // Compare the row below with only a backup, where the same two files are kept.
    QTest::newRow("orphan: no archive") << QStringList { "device.json", "documents.db" } << false << QStringList();
    QTest::newRow("orphan: no description") << QStringList { "cache", "documents.db" } << false << QStringList();
    // The description is there but cannot be parsed, so the device is not listed; since the file
    // exists, the folder is no orphan and its archive stays.
    QTest::newRow("broken description kept") << QStringList { "broken-json", "cache" } << false
                                             << QStringList { "cache", "device.json" };
    // With no "cache" in place the backup is renamed back, so the folder ends with "cache" and
    // without "cache.bak" and is listed like a whole one.
    QTest::newRow("killed re-read: only the backup") << QStringList { "documents.db", "device.json", "cache.bak" }
                                                     << true << QStringList { "cache", "device.json", "documents.db" };
    // The archive exists but does not open, so existence alone must not decide: the backup
    // replaces it.
    QTest::newRow("killed append: archive unreadable")
        << QStringList { "device.json", "broken-cache", "cache.bak", "documents.db" } << true
        << QStringList { "cache", "device.json", "documents.db" };
    // "broken-json" writes a damaged device.json, and the good text is in device.json.bak. The
    // backup has to be put back before the folder is judged, or it would be passed over like the
    // broken description above.
    QTest::newRow("killed description write") << QStringList { "broken-json", "device.json.bak", "cache" } << true
                                              << QStringList { "cache", "device.json" };
    QTest::newRow("index moved aside") << QStringList { "device.json", "cache", "documents.db.bak" } << true
                                       << QStringList { "cache", "device.json", "documents.db" };
    // The archive opens, so the backup is not needed, yet a scan leaves it. It is recoverFolder
    // with true, as killedWriterLosesNothing calls it, that leaves no backup behind.
    QTest::newRow("backup kept by a rescan") << QStringList { "device.json", "cache", "cache.bak" } << true
                                             << QStringList { "cache", "cache.bak", "device.json" };
    // The backup takes the place of the broken archive, which leaves "cache" and "documents.db".
    // Those are the very files of the orphan row without a description, which is deleted; here the
    // same scan has to remember that a backup was there and keep the folder.
    QTest::newRow("a folder that held a backup is never deleted")
        << QStringList { "documents.db", "cache.bak", "broken-cache" } << false << QStringList { "cache", "documents.db" };
    // A ".part" file is a copy that was not finished, so it can restore nothing and is dropped,
    // unlike a complete "cache.bak".
    QTest::newRow("unfinished backup copy removed") << QStringList { "device.json", "cache", "cache.bak.part" } << true
                                                    << QStringList { "cache", "device.json" };
    // One file that is not a device's is enough here to show that the folder may be someone
    // else's, so it is neither listed nor touched.
    QTest::newRow("anything else left alone") << QStringList { "notes.txt" } << false << QStringList { "notes.txt" };
    // A first write cut off before the device had a description.
    QTest::newRow("orphan: an archive only") << QStringList { "cache" } << false << QStringList();
    // Both names are temporaries only, a partial archive and a description under a random suffix.
    // Nothing in them can be recovered, so the whole folder goes.
    QTest::newRow("orphan: parts of a cut-off copy")
        << QStringList { "cache.part", "device.json.AbC123" } << false << QStringList();
    // The same kinds of temporaries beside a whole device: they go one by one and the device's own
    // three files stay.
    QTest::newRow("temporaries of a cut-off write removed")
        << QStringList { "device.json", "cache", "documents.db", "cache.compact.part", "device.json.x1Y2z3" } << true
        << QStringList { "cache", "device.json", "documents.db" };
}

void DiskCacheTest::rescanClassifiesFolders()
{
    QFETCH(QStringList, files);
    QFETCH(bool, listed);
    QFETCH(QStringList, after);
    Rig rig;
    makeFolder(rig, QStringLiteral("f"), files);
    // The rig holds a single folder, so the size of the list says whether that folder was taken as
    // a device. The scan has also done its repairs by now, and the checks below look at their
    // outcome on disk.
    QCOMPARE(rig.cache.query().size(), listed ? 1 : 0);
    // A folder that is gone lists no files, which is how rows with an empty "after" match a
    // deleted one. For listed rows the archive is opened as well, since a restored "cache" could
    // have the right name and still not read.
    QStringList left = QDir(rig.folder(QStringLiteral("f"))).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, after);
    if (listed)
        QVERIFY(entryNames(rig.folder(QStringLiteral("f/cache"))).contains(QStringLiteral("FMEM/RECIDX.DAT")));
}

// Whatever folder under the cache refuses a new device (it may hold the
// device: its description says so, or cannot be read now) is in the list,
// and can be removed from the program, after which it refuses nothing; a
// folder that is no device's (a user's own, or an orphan the scan removes)
// refuses nothing. A folder whose description cannot be read is listed by
// its folder (no number), as is one with a device's files and no
// description to read.
void DiskCacheTest::whatMayRefuseANewDeviceIsListed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("listedAs"); // the listed number, "" by its folder, "-" not listed
    QTest::addColumn<bool>("refuses"); // a new device "U"
    QTest::newRow("a device") << "d" << QStringList { "device.json", "cache", "documents.db" } << "U" << true;
    QTest::newRow("a user's folder of other files") << "photos" << QStringList { "notes.txt" } << "-" << false;
    QTest::newRow("a user's empty folder") << "empty" << QStringList() << "-" << false;
    // An orphan refuses nothing even before the scan removes it, although its description names
    // "U": without an archive it is not taken for the device.
    QTest::newRow("a description without an archive, beside an index: an orphan")
        << "d" << QStringList { "device.json", "documents.db" } << "-" << false;
    // These bytes were read and name no device, so the folder cannot claim "U". The next rows
    // differ in that nothing could be read, and then the folder may be anyone's, "U" included.
    QTest::newRow("a description whose bytes are none") << "d" << QStringList { "broken-json", "cache" } << "-"
                                                         << false;
    QTest::newRow("a description that cannot be read, beside its archive")
        << "d" << QStringList { "unreadable-json", "cache" } << "" << true;
    // Even with no archive beside it the unreadable description counts, since it may turn out to
    // name "U" once it can be read.
    QTest::newRow("a description that cannot be read, alone")
        << "d" << QStringList { "unreadable-json" } << "" << true;
    // There is no device.json here, only device.json.bak, and still the folder is listed as "U"
    // and refuses "U": the backup of a description speaks for its device too.
    QTest::newRow("an import cut off in its copy, its mark unreadable")
        << "d" << QStringList { "cache.bak", "cache.part", "device.json.bak", "documents.db.bak", "unreadable-mark" }
        << "U" << true;
    // Listed by its folder, so that the user sees it, but no description of any kind exists that
    // could name "U", so a new device is not refused.
    QTest::newRow("an archive beside a mark that cannot be read")
        << "d" << QStringList { "cache", "unreadable-mark" } << "" << false;
}

void DiskCacheTest::whatMayRefuseANewDeviceIsListed()
{
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(QString, listedAs);
    QFETCH(bool, refuses);
    Rig rig;
    makeFolder(rig, name, files);
    const QString folder = rig.folder(name);
    // Whether a new device "U" gets a folder of its own (which goes again).
    const auto refusal = [&rig]() {
        // The lock and the mark outlive the call, because a successful createNewFolder hands back
        // a folder that is already locked and marked as being written.
        R7FolderLock lock;
        R7FolderWriteMark mark;
        // Asks for the number "U", the one makeFolder writes by default, so a readable description
        // in the rig's folder clashes with it. On refusal the result carries the path of the
        // folder in the way and the reason.
        const R7DeviceFolderSteps::NewFolder made = R7DeviceFolderSteps::createNewFolder(
            rig.data.path(), QStringLiteral("U"), R7FolderWriteMark::Writer::Import, &lock, &mark);
        if (made.ok()) {
            // The probe must leave no trace, or the scan that follows would meet its folder: the
            // mark is cleared, the lock released, and only then the folder deleted. An empty text
            // means that nothing refused.
            mark.clear();
            lock.unlock();
            QDir(made.path).removeRecursively();
            return QString();
        }
        return made.path + QStringLiteral(": ") + made.message;
    };
    // Asked before and after the scan, because the scan may repair or delete the folder and the
    // answer must not depend on whether it has run.
    const QString before = refusal();
    const QList<R7KELDiskCacheItem> items = rig.cache.query();
    const QString after = refusal();
    qInfo("%s: listed %d (%s), refused before the scan: %s, after it: %s", QTest::currentDataTag(),
        int(items.size()), qPrintable(items.isEmpty() ? QString() : items.first().uniq + " " + items.first().name),
        qPrintable(before), qPrintable(after));

    QCOMPARE(!before.isEmpty(), refuses);
    QCOMPARE(!after.isEmpty(), refuses);
    // The refusal has to name this very folder; a failure for some other reason would otherwise
    // pass as the expected one.
    if (refuses)
        QVERIFY2(before.startsWith(folder + QStringLiteral(": ")), qPrintable(before));
    // Rows that are not listed end here, since there is no entry to remove and they were shown
    // above to refuse nothing.
    if (listedAs == QLatin1String("-")) {
        QCOMPARE(items.size(), 0);
        return;
    }
    QCOMPARE(items.size(), 1);
    // With an empty number the path is what identifies the entry, and the folder's name stands in
    // as the name shown.
    QCOMPARE(items.first().path, folder);
    QCOMPARE(items.first().uniq, listedAs);
    if (listedAs.isEmpty())
        QCOMPARE(items.first().name, name);
    // Its way out: removed from the program, it refuses nothing.
    QVERIFY2(rig.cache.remove(folder), qPrintable(rig.cache.lastError()));
    QVERIFY(!QFileInfo::exists(folder));
    // Asks once more with the folder gone: the number "U" is free again.
    QCOMPARE(refusal(), QString());
}

void DiskCacheTest::aBusyFolderIsLeftAlone()
{
    Rig rig;
    // An index alone makes an orphan, which an ordinary scan deletes, so this folder survives only
    // while it is marked busy. In the same way "old" keeps its backup only while busy, since its
    // archive does not open.
    makeFolder(rig, QStringLiteral("new"), { QStringLiteral("documents.db") });
    makeFolder(rig, QStringLiteral("old"), { QStringLiteral("device.json"), QStringLiteral("broken-cache"),
                                              QStringLiteral("cache.bak") });
    {
        R7KELDiskCache::BusyFolder newGuard = rig.cache.markBusy(rig.folder(QStringLiteral("new")));
        // The path is given with a slash at its end, while the scan and remove() use it without
        // one. The guard must still protect the folder.
        R7KELDiskCache::BusyFolder oldGuard = rig.cache.markBusy(rig.folder(QStringLiteral("old")) + QLatin1Char('/'));
        const QList<R7KELDiskCacheItem> items = rig.cache.query();
        // Listed, as it holds a description and an archive, but not recovered.
        QCOMPARE(items.size(), 1);
        QVERIFY(QFileInfo::exists(rig.folder(QStringLiteral("new/documents.db"))));
        QVERIFY(QFileInfo::exists(rig.folder(QStringLiteral("old/cache.bak"))));
        // The mark stops removal as well as recovery, for as long as the guard lives.
        QVERIFY(!rig.cache.remove(items[0].path));
        // Moving a guard carries the mark along: the scan after it must still spare "new",
        // although the first guard object is now empty.
        R7KELDiskCache::BusyFolder moved = std::move(newGuard);
        rig.cache.query();
        QVERIFY(QFileInfo::exists(rig.folder(QStringLiteral("new/documents.db"))));
    }
    // All guards ended with the block above, so the same scan now does what it held back: it
    // deletes "new" and restores "old" from its backup.
    rig.cache.query();
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("new"))));
    // An archive from makeFolder has two entries, while one that does not open gives a single
    // marker line. Two entries therefore show that "cache" reads again, should the backup still be
    // there.
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("old/cache.bak"))) || entryNames(rig.folder(QStringLiteral("old/cache"))).size() == 2);
}

// Only a real folder below the cache may be accepted. The refused rows are the ways around that
// rule: links, "..", the roots themselves and places elsewhere.
void DiskCacheTest::removalStaysInsideTheCache_data()
{
    QTest::addColumn<QString>("path"); // relative to the data folder; "@x" names a link made by the test
    QTest::addColumn<bool>("accepted");
    QTest::newRow("device folder") << "cache/dev" << true;
    QTest::newRow("link inside the cache to a folder outside") << "@cache/link" << false;
    // As text this path begins with the cache's folder, so a plain comparison of prefixes would
    // accept it; it has to be resolved first.
    QTest::newRow("up and out") << "cache/../outside" << false;
    QTest::newRow("the data folder") << "" << false;
    QTest::newRow("the data folder with a dot") << "." << false;
    QTest::newRow("the cache itself") << "cache" << false;
    QTest::newRow("a folder beside the cache") << "outside" << false;
    QTest::newRow("a folder outside the data folder") << "/tmp" << false;
}

void DiskCacheTest::removalStaysInsideTheCache()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    Rig rig;
    QDir(rig.data.path()).mkpath(QStringLiteral("cache/dev"));
    QDir(rig.data.path()).mkpath(QStringLiteral("outside"));
    // The link is made for every row, so rows differ only in the path they ask about. Seen by name
    // it lies in the cache, but the folder it names is beside it.
    QFile::link(rig.data.path() + QStringLiteral("/outside"), rig.root() + QStringLiteral("/link"));
    if (path.startsWith(QLatin1Char('@')))
        path = path.mid(1);
    // A path starting with "/" is taken as it stands, others are put below the data folder. The
    // empty row becomes the data folder with a slash at its end.
    const QString full = path.startsWith(QLatin1Char('/')) ? path : rig.data.path() + QLatin1Char('/') + path;
    // Only the judgement is asked for here and remove() is not called, so a wrong answer for
    // "/tmp" deletes nothing.
    QCOMPARE(rig.cache.verifyPathForRemoval(full), accepted);
}

void DiskCacheTest::removeForgetsLinksAndOutsideFoldersButKeepsTheirFiles()
{
    Rig rig;
    QTemporaryDir outside;
    testkit::writeWholeFile(outside.filePath(QStringLiteral("device.json")), deviceJson(QStringLiteral("L")));
    writeArchive(outside.filePath(QStringLiteral("cache")), { QStringLiteral("X") });
    // The link lies in the cache but the device's files are in another temporary folder, and the
    // scan follows the link and lists it.
    QVERIFY(QFile::link(outside.path(), rig.folder(QStringLiteral("linked"))));
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { "L" });
    // Removal succeeds although verifyPathForRemoval rejects a link that leads outside: the device
    // is dropped from the list while its files are left where they are.
    QVERIFY(rig.cache.remove(rig.folder(QStringLiteral("linked"))));
    QVERIFY(rig.cache.items().isEmpty());
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("cache"))));
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("device.json"))));
}

// A device folder moved elsewhere and linked back: removing the device
// takes the link (never what it names), so that the next start lists it no
// more, and says where its files stay. A folder a writer holds behind the
// link is refused as any other, link and all.
void DiskCacheTest::removingALinkedDeviceTakesOnlyTheLink_data()
{
    QTest::addColumn<bool>("relative"); // the link names its folder by a relative path
    QTest::addColumn<QString>("holder"); // "", "another program", "this program"
    QTest::newRow("linked by its absolute path") << false << QString();
    QTest::newRow("linked by a relative path") << true << QString();
    QTest::newRow("another program writes the folder the link names") << false << "another program";
    QTest::newRow("this program writes the folder the link names") << false << "this program";
}

void DiskCacheTest::removingALinkedDeviceTakesOnlyTheLink()
{
    QFETCH(bool, relative);
    QFETCH(QString, holder);
    Rig rig;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("moved"));
    QVERIFY(QDir().mkpath(target));
    testkit::writeWholeFile(target + QStringLiteral("/device.json"), deviceJson(QStringLiteral("L")));
    QVERIFY(writeArchive(target + QStringLiteral("/cache"), { QStringLiteral("FMEM/RECIDX.DAT") }));
    const QString link = rig.folder(QStringLiteral("linked"));
    // A relative link is resolved from the folder that contains it, so the path is worked out from
    // the cache folder and not from the current one.
    QVERIFY(QFile::link(relative ? QDir(rig.root()).relativeFilePath(target) : target, link));
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { "L" });
    // Taken after the first scan, so whatever that scan may tidy is not counted against the
    // removal. Names and archive entries are both kept, to show later that the target was not
    // touched.
    const QStringList files = QDir(target).entryList(QDir::Files);
    const QStringList entries = entryNames(target + QStringLiteral("/cache"));

    QProcess other;
    R7FolderLock ours;
    // Both holders lock the target and not the link, so remove() has to look behind the link to
    // notice them.
    if (holder == QLatin1String("another program")) {
        QVERIFY(holdFolderLock(other, target));
    } else if (holder == QLatin1String("this program")) {
        // This lock object lives until the test returns, so it is still held during the removal
        // and the second scan.
        QCOMPARE(ours.tryLock(target), R7FolderLock::Result::Locked);
    }
    QString notice;
    const bool removed = rig.cache.remove(link, &notice);
    // A second cache object on the same data folder stands for the next start. It knows only what
    // is on disk, so a link left behind would show here even if the first object had dropped the
    // entry from its list.
    R7KELDiskCache nextStart;
    nextStart.setDataPath(rig.data.path());
    const QStringList listedAfter = listedUniqs(nextStart.query());
    qInfo("%s: removed %d, link %s, the next start lists [%s]; %s", QTest::currentDataTag(), int(removed),
        QFileInfo(link).isSymLink() ? "kept" : "gone", qPrintable(listedAfter.join(',')),
        qPrintable(removed ? notice : rig.cache.lastError()));
    // The holder is stopped before the checks below, because a failed check returns from the
    // function at once.
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }

    QCOMPARE(QDir(target).entryList(QDir::Files), files);
    QCOMPARE(entryNames(target + QStringLiteral("/cache")), entries);
    if (holder.isEmpty()) {
        QVERIFY(removed);
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(listedAfter, QStringList());
        QVERIFY(rig.cache.items().isEmpty());
        // The notice gives the canonical path of the target, so the user is told the real place of
        // the files and not the link that has just gone.
        QCOMPARE(notice,
            QStringLiteral("Urządzenie usunięto z listy razem z dowiązaniem do jego katalogu. Pliki "
                           "urządzenia nie zostały usunięte i pozostają w katalogu: %1")
                .arg(QFileInfo(target).canonicalFilePath()));
        return;
    }
    QVERIFY(!removed);
    // The two holders are told apart in the message: waiting for this program's own write is
    // different advice from closing another copy.
    QCOMPARE(rig.cache.lastError(),
        holder == QLatin1String("this program") ? R7FolderRecovery::heldHereMessage()
                                                : R7FolderRecovery::heldElsewhereMessage());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(listedAfter, QStringList { "L" });
    // A refusal is reported through lastError() alone; the notice stays empty, as it only speaks
    // of a removal that took place.
    QCOMPARE(notice, QString());
}

void DiskCacheTest::removeRefusesUnknownAndBusyFolders()
{
    Rig rig;
    makeFolder(rig, QStringLiteral("d"), { QStringLiteral("device.json"), QStringLiteral("cache") });
    rig.cache.query();
    // Removal works from the list, so a path that is not in it is refused with a message of its
    // own.
    QVERIFY(!rig.cache.remove(QStringLiteral("/no/such")));
    QCOMPARE(rig.cache.lastError(),
             QStringLiteral("Oczekiwany element nie istnieje w pamięci podręcznej, ścieżka: /no/such."));
    {
        // This is the guard kept inside the cache object, not the lock on the folder, hence the
        // general message about files that cannot be deleted instead of the one about a writer.
        R7KELDiskCache::BusyFolder busy = rig.cache.markBusy(rig.folder(QStringLiteral("d")));
        QVERIFY(!rig.cache.remove(rig.folder(QStringLiteral("d"))));
        QCOMPARE(rig.cache.lastError(),
                 QStringLiteral("Nie można usunąć plików z dysku, ścieżka: %1.").arg(rig.folder(QStringLiteral("d"))));
        // A refused removal must keep the entry, otherwise the device would vanish from the list
        // while its files stay on disk.
        QCOMPARE(rig.cache.items().size(), 1);
    }
    QVERIFY(rig.cache.remove(rig.folder(QStringLiteral("d"))));
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("d"))));
    QVERIFY(rig.cache.items().isEmpty());
}

// A cut-off write's folder: the archive, its backup (other entries), the
// description and the mark of a readout.
QString cutOffReadout(const Rig &rig, const QString &name)
{
    // makeFolder gives "cache" the second entry "cache", and the backup below gets "before" in
    // that place. The second entry therefore tells which of the two stands after a recovery. No
    // index is made, so nothing on disk says that the readout was completed.
    makeFolder(rig, name, { QStringLiteral("cache"), QStringLiteral("device.json") });
    const QString folder = rig.folder(name);
    writeArchive(folder + QStringLiteral("/cache.bak"), { QStringLiteral("FMEM/RECIDX.DAT"), QStringLiteral("before") });
    testkit::writeWholeFile(folder + QStringLiteral("/writing"), "readout\n");
    return folder;
}

// A second copy of the program on the same data folder: its scan, its
// removal and its writers leave alone a folder whose lock a live process
// holds, however cut-off it looks; once that process is gone the folder is
// recovered as usual.
void DiskCacheTest::aFolderAnotherProgramWritesIsLeftAlone()
{
    Rig rig;
    const QString folder = cutOffReadout(rig, QStringLiteral("d"));
    // Includes "cache.bak" and "writing", so an equal list later means that no step of the
    // recovery was taken.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QProcess holder;
    QVERIFY(holdFolderLock(holder, folder));

    testkit::LogCapture log(4);
    // The device is still shown, since its description and archive can be read without taking part
    // in the write.
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { QStringLiteral("U") });
    QCOMPARE(QDir(folder).entryList(QDir::Files), files);
    QCOMPARE(entryNames(folder + QStringLiteral("/cache")), QStringList({ "FMEM/RECIDX.DAT", "cache" }));
    QVERIFY(log.text().contains(QStringLiteral("another copy of the program is writing it")));
    R7FolderLock lock;
    QString message;
    // A new write is refused for the same reason as removal, and the checks below expect one text
    // from beginWrite, remove and writerHoldingMessage.
    QVERIFY(!R7FolderRecovery::beginWrite(folder, &lock, &message));
    QVERIFY2(message.startsWith(QStringLiteral("Inna kopia programu zapisuje teraz dane tego urządzenia")),
             qPrintable(message));
    QVERIFY(!rig.cache.remove(folder));
    QCOMPARE(rig.cache.lastError(), message);
    QCOMPARE(R7FolderRecovery::writerHoldingMessage(folder), message);
    QCOMPARE(QDir(folder).entryList(QDir::Files), files);

    // Waiting for the end matters: the lock is released only when the process is really gone, and
    // an earlier scan would still find the folder held.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { QStringLiteral("U") });
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({ "cache", "device.json" }));
    // The second entry "before" shows that the backup was put back. With no index in the folder
    // the new archive is not kept, although it opens.
    QCOMPARE(entryNames(folder + QStringLiteral("/cache")), QStringList({ "FMEM/RECIDX.DAT", "before" }));
}

// Where the mark cannot be read, nothing tells whose write was cut off: the
// folder keeps every file and its mark, the device is listed as it is, and
// no write starts there.
// A second writer inside this program meets the lock of the first: it is
// told that the device is being written now, not that another copy of the
// program writes it, and changes nothing.
void DiskCacheTest::aSecondWriterOfThisProgramIsToldTheDeviceIsBeingWritten()
{
    Rig rig;
    const QString folder = cutOffReadout(rig, QStringLiteral("d"));
    R7FolderLock first;
    // The lock is taken directly, without beginWrite, so the cut-off state stays as it is and any
    // change later on comes from the second writer.
    QCOMPARE(first.tryLock(folder), R7FolderLock::Result::Locked);
    const QStringList files = QDir(folder).entryList(QDir::Files);

    R7FolderLock second;
    QString message;
    QVERIFY(!R7FolderRecovery::beginWrite(folder, &second, &message));
    QCOMPARE(message, QStringLiteral("Dane tego urządzenia są teraz zapisywane. Spróbuj ponownie, gdy zapis się "
                                     "zakończy."));
    // A refused beginWrite must leave the caller's lock object free, so that the same object can
    // be used for the next attempt, as happens below.
    QVERIFY(!second.isLocked());
    QCOMPARE(R7FolderRecovery::writerHoldingMessage(folder), message);
    // The scan's result is not looked at here; it runs so that the list of files below also proves
    // that a scan respects a lock of this program.
    rig.cache.query();
    QVERIFY(!rig.cache.remove(folder));
    QCOMPARE(rig.cache.lastError(), message);
    QCOMPARE(QDir(folder).entryList(QDir::Files), files);

    first.unlock();
    // An empty text means that no writer holds the folder.
    QCOMPARE(R7FolderRecovery::writerHoldingMessage(folder), QString());
    // beginWrite settles the old cut-off write before it allows the new one: the backup and the
    // mark are gone when it returns, and only then may the caller write.
    QVERIFY(R7FolderRecovery::beginWrite(folder, &second, &message));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({ "cache", "device.json" }));
}

void DiskCacheTest::aCutOffWriteWithAnUnreadableMarkIsLeftAsItIs()
{
    Rig rig;
    const QString folder = cutOffReadout(rig, QStringLiteral("d"));
    // A folder takes the place of the mark. Opening it as a file fails for every user, whereas
    // taking away read permission would not stop the superuser.
    QVERIFY(QFile::remove(folder + QStringLiteral("/writing")));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("writing")));
    // Folders are listed too, because the mark is one here and would be missed by a list of files
    // alone.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);

    testkit::LogCapture log(4);
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { QStringLiteral("U") });
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), files);
    // The second entry is still "cache", so the backup was not put in place on a guess.
    QCOMPARE(entryNames(folder + QStringLiteral("/cache")), QStringList({ "FMEM/RECIDX.DAT", "cache" }));
    QVERIFY2(log.text().contains(QStringLiteral("Leaving the cut-off "))
                 && log.text().contains(QStringLiteral("its mark cannot be read")),
             qPrintable(log.text()));
    R7FolderLock lock;
    QString message;
    QVERIFY(!R7FolderRecovery::beginWrite(folder, &lock, &message));
    QVERIFY2(message.startsWith(QStringLiteral("Nie udało się uporządkować danych urządzenia po przerwanym "
                                               "zapisie: nie można odczytać znacznika zapisu")),
             qPrintable(message));
    // The lock had to be taken to look into the folder, and the refusal must give it back.
    QVERIFY(!lock.isLocked());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), files);
}

// A cut-off write whose index is damaged is settled by its archives: the
// index could never tell. A re-read (or folder load) keeps the archive it
// left when that opens, else its backup, and the damaged index goes; an
// import over the device and an index rebuild put back what they replaced.
// Where nothing opens, nothing is decided. The start lists the device either
// way, and a write may start once the folder is settled.
void DiskCacheTest::aCutOffWriteWithADamagedIndexIsSettledByItsArchive_data()
{
    // This text is written as the first line of the mark, and it decides which rule applies: keep
    // what the write left if it opens, or put back what was there before.
    QTest::addColumn<QString>("writer"); // the mark's first line
    QTest::addColumn<QStringList>("files"); // besides "writing" and the damaged "documents.db"
    QTest::addColumn<QStringList>("after"); // the folder's files after the start
    QTest::addColumn<QStringList>("archive"); // what "cache" holds then
    QTest::addColumn<QString>("logged");
    // The outcome of a settled re-read or folder load: no "documents.db", since the damaged index
    // is dropped and not carried along.
    const QStringList left { "cache", "device.json" };
    QTest::newRow("re-read, its archive opens")
        << "readout" << QStringList { "cache", "cache.bak", "device.json" } << left
        << QStringList { "FMEM/RECIDX.DAT", "cache" } << "Settling the cut-off readout in ";
    QTest::newRow("re-read, its archive does not open")
        << "readout" << QStringList { "broken-cache", "cache.bak", "device.json" } << left
        << QStringList { "FMEM/RECIDX.DAT", "cache.bak" } << "Settling the cut-off readout in ";
    QTest::newRow("folder load with a new description left behind")
        << "folder load" << QStringList { "cache", "cache.bak", "device.json", "device.json.bak" } << left
        << QStringList { "FMEM/RECIDX.DAT", "cache" } << "Settling the cut-off folder load in ";
    // The write was stopped while the old files were set aside, so all three backups go back under
    // their own names, the old index replacing the damaged one, and the partial copy is dropped.
    QTest::newRow("import over the device, cut off before its copy was in place")
        << "archive import" << QStringList { "cache.bak", "cache.part", "device.json.bak", "documents.db.bak" }
        << QStringList { "cache", "device.json", "documents.db" } << QStringList { "FMEM/RECIDX.DAT", "cache.bak" }
        << "Undoing the cut-off archive import in ";
    // A rebuild does not touch the archive, so only the index is put back and "cache" keeps its
    // own entries.
    QTest::newRow("index rebuild")
        << "index rebuild" << QStringList { "cache", "device.json", "documents.db.bak" }
        << QStringList { "cache", "device.json", "documents.db" } << QStringList { "FMEM/RECIDX.DAT", "cache" }
        << "Settling the cut-off index rebuild in ";
    // An empty "after" means here that nothing is decided and the folder stays unchanged, unlike
    // in rescanClassifiesFolders, where it stands for a deleted folder.
    QTest::newRow("re-read, neither its archive nor its backup opens")
        << "readout" << QStringList { "broken-cache", "device.json" } << QStringList()
        << QStringList { "<does not open>" } << "Leaving the cut-off readout in ";
}

void DiskCacheTest::aCutOffWriteWithADamagedIndexIsSettledByItsArchive()
{
    QFETCH(QString, writer);
    QFETCH(QStringList, files);
    QFETCH(QStringList, after);
    QFETCH(QStringList, archive);
    QFETCH(QString, logged);
    Rig rig;
    makeFolder(rig, QStringLiteral("d"), files);
    const QString folder = rig.folder(QStringLiteral("d"));
    // makeFolder wrote plain text under this name, which would not pass the check at the end, so a
    // real database is made and moved there. The inner block ends the object that opened it before
    // the file is renamed.
    if (files.contains(QStringLiteral("documents.db.bak"))) {
        // The sound index from before the write.
        {
            R7ProtMem old;
            old.SetPath(folder);
            QVERIFY(old.OpenDB());
        }
        QVERIFY(QFile::remove(folder + QStringLiteral("/documents.db.bak")));
        QVERIFY(QFile::rename(folder + QStringLiteral("/documents.db"), folder + QStringLiteral("/documents.db.bak")));
    }
    testkit::writeWholeFile(folder + QStringLiteral("/writing"), writer.toUtf8() + '\n');
    // 4096 letters "x" cannot be an SQLite database, whose file starts with a fixed header, so the
    // index exists but is damaged.
    testkit::writeWholeFile(folder + QStringLiteral("/documents.db"), QByteArray(4096, 'x'));
    // Taken before the false journal is written. In the undecided row the folder must match this
    // list, so the journal has to be gone while everything else stays.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    // A journal that is no journal: SQLite drops it when it looks, and
    // nothing else may take it for the index's own.
    testkit::writeWholeFile(folder + QStringLiteral("/documents.db-journal"), QByteArray(512, 'y'));

    testkit::LogCapture log(4);
    const bool undecided = after.isEmpty();
    // The device is listed in every row, even where its archive does not open and nothing could be
    // settled.
    QCOMPARE(listedUniqs(rig.cache.query()), QStringList { QStringLiteral("U") });
    QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    QCOMPARE(QDir(folder).entryList(QDir::Files), undecided ? before : after);
    QCOMPARE(entryNames(folder + QStringLiteral("/cache")), archive);
    R7FolderLock lock;
    QString message;
    // A write may start exactly where the folder could be settled. In the undecided row it is
    // refused, and the list of files is compared again to show that the attempt changed nothing.
    QCOMPARE(R7FolderRecovery::beginWrite(folder, &lock, &message), !undecided);
    if (undecided) {
        QVERIFY2(message.contains(QStringLiteral("ani archiwum urządzenia, ani jego kopia zapasowa")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("dane pozostają bez zmian")), qPrintable(message));
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
        return;
    }
    // An index that comes back is the one from before the write, and reads.
    if (after.contains(QStringLiteral("documents.db"))) {
        QString message;
        QVERIFY2(R7ProtMem::checkDatabaseVersion(folder, &message), qPrintable(message));
    }
}

void DiskCacheTest::putToCacheTakesAFileOrAFolder()
{
    Rig rig;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    QTemporaryDir source;
    // Both files are written from the same device and so hold the same archive, which lets the
    // loop compare either copy with the first one.
    QVERIFY(device.writeCacheZip(source.filePath(QStringLiteral("cache"))));
    QVERIFY(device.writeCacheZip(source.filePath(QStringLiteral("other.zip"))));
    // One device each: a device gets one folder.
    const QStringList uniqs { device.uniq(), QStringLiteral("OTHER 1") };
    for (const QString &from : { source.path(), source.filePath(QStringLiteral("other.zip")) }) {
        R7KELDiskCacheItem item;
        // The number of devices already listed picks the next one: 0 on the first pass and 1 on
        // the second. After putToCache the list has grown by one, hence the "- 1" further down.
        item.uniq = uniqs.at(rig.cache.items().size());
        item.path = from;
        QVERIFY(rig.cache.putToCache(item));
        // On success the item's path is changed from the source to the new folder in the cache,
        // which the checks below use.
        QVERIFY(item.path.startsWith(rig.root() + QLatin1Char('/')));
        // The new folder's name does not come from the device's number; 36 characters is the
        // length of a UUID written without braces.
        QCOMPARE(QFileInfo(item.path).fileName().size(), 36);
        QCOMPARE(testkit::readWholeFile(item.path + QStringLiteral("/cache")),
                 testkit::readWholeFile(source.filePath(QStringLiteral("cache"))));
        QJsonObject json;
        QVERIFY(R7KELDiskCache::loadJson(item.path + QStringLiteral("/device.json"), json));
        QCOMPARE(json.value(QStringLiteral("uniq")).toString(), uniqs.at(rig.cache.items().size() - 1));
    }
    QCOMPARE(rig.cache.items().size(), 2);
    // Counts once from the list in memory and once from a fresh scan, so both the register and the
    // folders on disk have to hold the two devices.
    QCOMPARE(rig.cache.query().size(), 2);
    // Each folder holds its three files and no write mark.
    for (const R7KELDiskCacheItem &item : rig.cache.items())
        QCOMPARE(QDir(item.path).entryList(QDir::Files), QStringList({ QStringLiteral("cache"), QStringLiteral("device.json") }));
    // A failed copy leaves no folder behind.
    R7KELDiskCacheItem missing;
    missing.path = source.filePath(QStringLiteral("none.zip"));
    QString refusal;
    QVERIFY(!rig.cache.putToCache(missing, false, nullptr, &refusal));
    // After a failure the item still names its source, so the caller can try again with it. The
    // refusal text stays empty, as it is kept for the case of a device that is already there.
    QCOMPARE(missing.path, source.filePath(QStringLiteral("none.zip")));
    QCOMPARE(refusal, QString());
    QCOMPARE(QDir(rig.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    // Nor does a device the cache holds already, which is refused.
    R7KELDiskCacheItem again;
    // The same number as on the first pass, from a source that is sound, so only the duplicate can
    // be the reason for the refusal.
    again.uniq = device.uniq();
    again.path = source.path();
    QVERIFY(!rig.cache.putToCache(again, false, nullptr, &refusal));
    QCOMPARE(again.path, source.path());
    QCOMPARE(refusal,
        QStringLiteral("Urządzenie o numerze unikatowym %1 jest już w pamięci podręcznej programu. "
                       "Wybierz je z odświeżonej listy urządzeń i spróbuj ponownie.")
            .arg(device.uniq()));
    QCOMPARE(QDir(rig.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    QCOMPARE(rig.cache.items().size(), 2);
}

void DiskCacheTest::aFailedUpdateLeavesTheOldDescription()
{
    Rig rig;
    makeFolder(rig, QStringLiteral("d"), { QStringLiteral("device.json"), QStringLiteral("cache") });
    const QString json = rig.folder(QStringLiteral("d/device.json"));
    const QByteArray before = testkit::readWholeFile(json);
    const QList<R7KELDiskCacheItem> items = rig.cache.query();
    // Works on a copy, so the entry from before remains at hand for comparing names after the
    // failure.
    R7KELDiskCacheItem changed = items[0];
    changed.name = QStringLiteral("Nowa nazwa urządzenia, dość długa");
    testkit::LogCapture capture(0);
    // Files may not grow past 16 bytes for a moment: the new description cannot be written.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error instead, so this has to be set before the limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    tiny.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool updated = rig.cache.updateDeviceInfo(changed);
    // Both settings hold for the whole process, so they are put back before any check can leave
    // the function; other output to files would fail as well.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY2(!updated, testkit::readWholeFile(json).constData());
    QCOMPARE(testkit::readWholeFile(json), before);
    // The list in memory must not run ahead of the disk: after a failed write it still shows the
    // old name.
    QCOMPARE(rig.cache.items()[0].name, items[0].name);
    // The searched text must match the logged line letter for letter, and the line must appear
    // once.
    QCOMPARE(linesContaining(capture, QStringLiteral("Cannot save device data to: ") + json + QStringLiteral(" resaon: ")).size(), 1);
    // The same change succeeds with the limit gone, so the failure left nothing behind that blocks
    // a later update. The scan after it reads the new name back from disk.
    QVERIFY(rig.cache.updateDeviceInfo(changed));
    QCOMPARE(rig.cache.items()[0].name, changed.name);
    QCOMPARE(rig.cache.query()[0].name, changed.name);
}

void DiskCacheTest::fiscalMemoryFromTheArchive_data()
{
    // Names are given without "FMEM/", which the test strips from the archive's names before
    // comparing.
    QTest::addColumn<QStringList>("dropped"); // FMEM entries left out
    QTest::addColumn<bool>("withSales");
    QTest::addColumn<bool>("model");          // a filled model
    QTest::addColumn<QString>("error");
    QTest::newRow("whole") << QStringList() << true << true << QString();
    // All four ticket files may be missing together, as with a device that has none. The rows that
    // drop only TMSALE.DAT or only TMREDGRP.DAT show that an incomplete set is an error.
    QTest::newRow("without tickets") << QStringList { "TMDAYREP.DAT", "TMREDGRP.DAT", "TMREDUCT.DAT", "TMSALE.DAT" }
                                     << true << true << QString();
    QTest::newRow("day report ticket file without the sales") << QStringList { "TMSALE.DAT" } << true << false
                                                              << "Brakuje pliku TMSALE.DAT w archiwum";
    // The same archive is tried twice: without SALE.DAT the model is filled when sales are not
    // asked for, and is refused when they are.
    QTest::newRow("no SALE.DAT, sales not asked for") << QStringList { "SALE.DAT" } << false << true << QString();
    QTest::newRow("no SALE.DAT, sales asked for") << QStringList { "SALE.DAT" } << true << false
                                                  << "Brakuje pliku SALE.DAT w archiwum";
    QTest::newRow("no RECIDX") << QStringList { "RECIDX.DAT" } << true << false << "Brakuje pliku RECIDX.DAT w archiwum";
    QTest::newRow("no CERT") << QStringList { "CERT.DAT" } << true << false << "Brakuje pliku CERT.DAT w archiwum";
    QTest::newRow("no ECR_DATA") << QStringList { "ECR_DATA.DAT" } << false << false
                                 << "Brakuje pliku ECR_DATA.DAT w archiwum";
    QTest::newRow("no TMREDGRP") << QStringList { "TMREDGRP.DAT" } << true << false
                                 << "Brakuje pliku TMREDGRP.DAT w archiwum";
}

void DiskCacheTest::fiscalMemoryFromTheArchive()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, withSales);
    QFETCH(bool, model);
    QFETCH(QString, error);
    Rig rig;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    QDir().mkpath(rig.folder(QStringLiteral("d")));
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(rig.folder(QStringLiteral("d/cache"))));
    for (const testkit::BuiltFile &f : device.files()) {
        // mid(5) cuts off "FMEM/", so "FMEM/SALE.DAT" is compared as "SALE.DAT". The second
        // condition keeps each entry from outside that folder, even if the rest of its name
        // happened to match.
        if (!dropped.contains(f.name.mid(5)) || !f.name.startsWith(QLatin1String("FMEM/")))
            QVERIFY(writer.add(f.name, f.bytes, f.time));
    }
    QVERIFY(writer.close());
    testkit::writeWholeFile(rig.folder(QStringLiteral("d/device.json")), device.deviceJson());
    // getFiscalMemory finds the archive by the device's number, so the folder has to be scanned
    // into the list first.
    rig.cache.query();
    // The caller owns the returned model. It is an object even when a file is missing; failure
    // shows as isFiscal() being false together with the text in lastError().
    std::unique_ptr<R7fm> fm(rig.cache.getFiscalMemory(device.uniq(), withSales));
    QVERIFY(fm);
    QCOMPARE(rig.cache.lastError(), error);
    QCOMPARE(fm->isFiscal(), model);
    if (model && withSales && !dropped.contains(QStringLiteral("SALE.DAT")))
        QVERIFY(!fm->getSaleItems().empty());
}

void DiskCacheTest::workerRescansWhileTheGuiReads()
{
    Rig rig;
    // The numbers are padded to two digits, so the devices run from "U00" to "U49" and the lookups
    // for "U07", "U10" and "U49" below all name devices that exist.
    for (int i = 0; i < 50; ++i)
        makeFolder(rig, QStringLiteral("dev%1").arg(i), { QStringLiteral("device.json"), QStringLiteral("cache") },
                   QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0')));
    // Atomic because one thread writes it while the other polls it; a plain bool would be a data
    // race and the loop might never see the change.
    std::atomic<bool> done { false };
    // The worker uses the rig and the flag by reference, so both have to outlive it; the wait
    // further down sees to that.
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < 200; ++i)
            rig.cache.query();
        done = true;
    });
    worker->start();
    int reads = 0;
    while (!done) {
        // The reader goes through its own list while the worker replaces the register's, so an
        // item half written by the other thread would show up as a number not starting with "U".
        const QList<R7KELDiskCacheItem> items = rig.cache.items();
        for (const R7KELDiskCacheItem &item : items)
            QVERIFY(item.uniq.startsWith(QLatin1Char('U')));
        rig.cache.getItemByUniq(QStringLiteral("U07"));
        rig.cache.getItemByPath(rig.folder(QStringLiteral("dev3")));
        rig.cache.getPathByUniq(QStringLiteral("U49"));
        rig.cache.containsUniq(QStringLiteral("U10"));
        ++reads;
    }
    // The flag is set inside the thread's function, so the thread itself may still be ending. It
    // must have finished before it is deleted, as Qt aborts on destroying a running QThread.
    QVERIFY(worker->wait(600000));
    delete worker;
    QCOMPARE(rig.cache.items().size(), 50);
    // Shows that at least one round of reads took place before the worker was done; otherwise the
    // test would have proved nothing.
    QVERIFY(reads > 0);
}

void DiskCacheTest::killedWriterLosesNothing_data()
{
    // The step is handed to the writer program, which stops there. "newEntries" says which side of
    // the turning point it is on: until the archive is closed the old entries win, afterwards the
    // new ones are kept.
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("newEntries");
    QTest::newRow("after the backup copy") << "after-backup" << false;
    // Half of the new entries were added but the archive was not closed, so none of them may
    // remain: the backup is what counts.
    QTest::newRow("after half the entries") << "after-entries" << false;
    // The archive is complete but the index does not know it yet. The new entries are kept all the
    // same, since the archive opens.
    QTest::newRow("after close") << "after-close" << true;
    QTest::newRow("after the index commit") << "after-commit" << true;
    QTest::newRow("between the renames of a restore") << "restore-between" << false;
    QTest::newRow("not killed") << "none" << true;
}

void DiskCacheTest::killedWriterLosesNothing()
{
    QFETCH(QString, step);
    QFETCH(bool, newEntries);
    Rig rig;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardVirtual());
    const QString folder = device.writeDeviceFolder(rig.root());
    QVERIFY(!folder.isEmpty());
    // Plain text in place of a real index, so the folder has an older index before the writer
    // starts.
    testkit::writeWholeFile(folder + QStringLiteral("/documents.db"), "old index");
    const QStringList before = entryNames(folder + QStringLiteral("/cache"));
    QProcess writer;
    // The writer runs as a process of its own, because being killed at a step must not take the
    // test down with it. The last argument is the number of entries to add, matched by the 40 in
    // the check below.
    writer.start(testkit::buildProgram(QStringLiteral("cache_writer_protocol")),
                 { folder, step, QStringLiteral("40") });
    QVERIFY(writer.waitForFinished(300000));
    if (step == QLatin1String("none")) {
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
    } else {
        // A process ended by a signal counts as a crash exit. This proves that the writer really
        // reached its step and did not simply finish.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    }
    const QList<R7KELDiskCacheItem> items = rig.cache.query();
    QCOMPARE(listedUniqs(items), QStringList { device.uniq() });
    const QStringList after = entryNames(folder + QStringLiteral("/cache"));
    // The entries from before must come first and in their old order, since the writer only
    // appends.
    QCOMPARE(after.mid(0, before.size()), before);
    // Either all 40 new entries or none: a count in between, such as 20 after half the work, would
    // mean that a partial archive was kept.
    QCOMPARE(after.size(), before.size() + (newEntries ? 40 : 0));
    // The next writer starts from a clean folder.
    QVERIFY(R7KELDiskCache::recoverFolder(folder, true));
    // The pattern covers "cache.bak" as well as an unfinished "cache.bak.part".
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("*.bak*") }, QDir::Files), QStringList());
    // Clearing the backups must not change what the scan settled on, so the entries are compared
    // with those seen after it.
    QCOMPARE(entryNames(folder + QStringLiteral("/cache")), after);
}

// What the one judgement of a device file makes of what its bytes are (a
// read that fails is the unreadable-files table's): a folder, a pipe or a
// socket in a file's place never reads as one, so it is damage, not a read
// that failed now, and is judged without waiting on it; a link to a sound
// file is the file it names.
void DiskCacheTest::eachDeviceFileIsJudgedByItsBytes_data()
{
    QTest::addColumn<QString>("kind"); // archive, archive end, description, index
    QTest::addColumn<QString>("content"); // sound, cut, junk, missing, folder, huge, linked, pipe, socket, dangling
    // Stored as int because a column's type has to be known to Qt's meta-type system, which int is
    // without any registration.
    QTest::addColumn<int>("state");
    using S = R7DeviceFileCheck::State;
    // The rows that hold for all kinds are made in a loop, so each judgement is shown to treat
    // links, pipes and folders alike. The rows after the loop apply to single kinds.
    for (const char *kind : { "archive", "archive end", "description", "index" }) {
        const auto row = [&](const char *content, S state) {
            QTest::addRow("%s: %s", kind, content) << kind << content << int(state);
        };
        row("sound", S::Sound);
        row("junk", S::Damaged);
        row("missing", S::Missing);
        row("folder", S::Damaged);
        row("linked", S::Sound);
        row("pipe", S::Damaged);
        row("socket", S::Damaged);
    }
    // Something does stand in the file's place, so a link to nothing is damage and not a missing
    // file.
    QTest::newRow("index: a link to nothing") << "index" << "dangling" << int(S::Damaged);
    // Its end records gone: no directory placed, and no archive.
    QTest::newRow("archive: cut") << "archive" << "cut" << int(S::Damaged);
    QTest::newRow("archive end: cut") << "archive end" << "cut" << int(S::Damaged);
    QTest::newRow("description: over 1 MiB") << "description" << "huge" << int(S::Damaged);
    QTest::newRow("archive: a link to nothing") << "archive" << "dangling" << int(S::Damaged);
}

void DiskCacheTest::eachDeviceFileIsJudgedByItsBytes()
{
    QFETCH(QString, kind);
    QFETCH(QString, content);
    QFETCH(int, state);
    QTemporaryDir dir;
    // The index check is given the folder and looks for "documents.db" in it, while the others
    // take the file's path. The names must therefore be the ones a real device folder uses.
    const QString path = dir.filePath(kind == "description" ? "device.json" : kind == "index" ? "documents.db" : "cache");
    const bool archive = kind.startsWith("archive");
    // "linked": the sound file elsewhere, a link to it in its place.
    const QString sound = content == "linked" ? dir.filePath("elsewhere") : path;
    if (content == "sound" || content == "linked") {
        if (kind == "index")
            QCOMPARE(cachetest::runTool("sqlite3", { sound, "CREATE TABLE kel(id INTEGER PRIMARY KEY, param, value); "
                                                            "INSERT INTO kel(param, value) VALUES ('dbversion', '9');" })
                         .exitCode,
                0);
        else
            QVERIFY(archive ? writeArchive(sound, { "A.BIN", "B.BIN" }) : testkit::writeWholeFile(sound, deviceJson("U1")));
    }
    if (content == "linked")
        QVERIFY(QFile::link(sound, path));
    // Opening a pipe for reading normally waits until someone writes to it. No one does here, so a
    // check that simply opened the file would hang.
    if (content == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    if (content == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The address has a fixed room for the path. The length must stay below it so that one
        // zero byte from the initialised structure remains as the terminator.
        QVERIFY(fd >= 0 && size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket's file, and closing the descriptor leaves that file in place.
        // The result is checked only after closing, so that a failure does not leak the
        // descriptor.
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        QVERIFY(bound);
    }
    if (content == "cut") {
        QVERIFY(writeArchive(path, { "A.BIN", "B.BIN" }));
        // The end record of a ZIP file without a comment is 22 bytes long, so cutting 30 takes all
        // of it and the tail of the directory before it.
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - 30));
    }
    if (content == "junk")
        QVERIFY(testkit::writeWholeFile(path, QByteArray(4096, 'z')));
    // Creating a folder inside also creates the one at the file's path, so what stands there is a
    // folder that is not empty.
    if (content == "folder")
        QVERIFY(QDir().mkpath(path + "/inside"));
    if (content == "dangling")
        QVERIFY(QFile::link(dir.filePath("gone"), path));
    // The text is valid JSON of 1048589 bytes: 1048577 letters and 12 around them. Its size, just
    // above 1 MiB, is the only thing wrong with it.
    if (content == "huge")
        QVERIFY(testkit::writeWholeFile(path, "{\"uniq\": \"" + QByteArray((1 << 20) + 1, 'x') + "\"}"));
    const R7DeviceFileCheck check = kind == "archive" ? R7DeviceFileCheck::archive(path)
        : kind == "archive end"                       ? R7DeviceFileCheck::archiveEnd(path)
        : kind == "index"                             ? R7DeviceFileCheck::index(dir.path())
                                                      : R7DeviceFileCheck::description(path);
    QCOMPARE(int(check.state), state);
    // The name is reported in every state, including for a missing file, so that messages can say
    // which file was meant.
    QCOMPARE(check.fileName(), QFileInfo(path).fileName());
}

// The tests need an application object for processes and timed waits but no window, so they also
// run without a display. The moc file is included below because the class with Q_OBJECT is defined
// in this source and not in a header.
QTEST_GUILESS_MAIN(DiskCacheTest)
#include "tst_diskcache.moc"

// The device-folder pieces the readout and the sideloader share: the two scope
// guards, the backup step of a known device, the new-folder step (one folder
// a device, whoever else makes one of it at once) and the "ECR_DATA.DAT"
// decoder.
#include "R7CopyBackWatcher.h"
#include "R7DeviceFolderSteps.h"
#include "R7DirRemovalWatcher.h"
#include "R7EcrData.h"
#include "R7FolderLock.h"
#include "R7FolderWriteMark.h"
#include "R7KELDiskCache.h"
#include "SideloadTestRig.h"

#include "SideloadFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <thread>
#include <vector>

using namespace sideloadtest;

namespace {

// Another program that holds the lock of `folder` until its input ends;
// true once it holds it.
bool holdLockElsewhere(QProcess &holder, const QString &folder)
{
    // LOCK_EX without LOCK_NB blocks until the lock is free, and "held" is printed only after
    // that. The flush is needed because Python buffers output to a pipe. The script then sits in
    // stdin.read(), so closing its input or killing it ends the process, and the kernel drops the
    // flock with it.
    holder.start("python3",
        { "-c",
            "import fcntl, os, sys\n"
            "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "print('held', flush=True)\n"
            "sys.stdin.read()\n",
            folder });
    // True as soon as any output arrives, which here can only be "held". False if python3 does not
    // start, ends early or says nothing for 60 seconds, so callers wrap the call in QVERIFY.
    return holder.waitForReadyRead(60000);
}

} // namespace

// Qt Test runs the slots in the order declared and calls a test once per row of its "_data"
// partner. The tests that touch the disk build their own QTemporaryDir, so no row depends on what
// another left behind. The guard tests share one shape: arm inside an inner block, then look at
// the disk after the block, because the destructors do the work.
class SideloadGuardsTest : public QObject
{
    Q_OBJECT
private slots:
    void copyBack_data();
    void copyBack();
    void copyBackDisarmed();
    void dirRemoval();
    void backupStep_data();
    void backupStep();
    void newFolder();
    void aSecondFolderOfOneDeviceIsRefused_data();
    void aSecondFolderOfOneDeviceIsRefused();
    void threadsMakingOneNewDeviceMakeOneFolder();
    void aCacheFolderHeldTooLongIsWaitedForNoLonger();
    void newFolderWithoutCache_data();
    void newFolderWithoutCache();
    void ecrData_data();
    void ecrData();
    void ecrDataWindows1250AgainstIconv();
};

void SideloadGuardsTest::copyBack_data()
{
    // Says what stands at "cache.bak" when the guard fires. Only a plain file can be put back; the
    // directory holds a file, so a simple rmdir could not clear it away either.
    QTest::addColumn<QString>("backup"); // "file", "none" or "directory"
    QTest::addColumn<bool>("restored");
    QTest::newRow("backup present") << "file" << true;
    QTest::newRow("backup absent") << "none" << false;
    QTest::newRow("backup a non-empty directory") << "directory" << false;
}

void SideloadGuardsTest::copyBack()
{
    QFETCH(QString, backup);
    QFETCH(bool, restored);
    QTemporaryDir dir;
    // The two archives have different contents, so reading "cache" afterwards tells which of them
    // is in place.
    writeFile(dir.filePath("cache"), "new archive");
    if (backup == QLatin1String("file"))
        writeFile(dir.filePath("cache.bak"), "old archive");
    if (backup == QLatin1String("directory"))
        writeFile(dir.filePath("cache.bak/inside"), "x");
    // Created before the inner block, so that it also catches what the guard's destructor logs.
    testkit::LogCapture log;
    {
        // The guard stays armed to the end of this block, as nothing clears its path. Leaving the
        // block stands for a write that broke off before it was finished.
        R7CopyBackWatcher guard(dir.path());
        QCOMPARE(guard.path(), dir.path());
    }
    // Row "backup present" must read "old archive" here; the other two rows keep "new archive",
    // since a guard with nothing usable to restore must not harm the current file.
    QCOMPARE(readFile(dir.filePath("cache")), restored ? QByteArray("old archive") : QByteArray("new archive"));
    // A restored backup is moved, not copied: "cache.bak" is gone afterwards. The directory is the
    // one case in which something of that name remains.
    QCOMPARE(QFileInfo::exists(dir.filePath("cache.bak")), backup == QLatin1String("directory"));
    QCOMPARE(log.text().contains("Automatic backup copy restoration"), restored);
}

// A guard without a path does nothing at scope end, whether it never had one or had it cleared.
// Clearing the path is how a finished write keeps its new archive, so a restore here would undo
// good data.
void SideloadGuardsTest::copyBackDisarmed()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("cache"), "new archive");
    writeFile(dir.filePath("cache.bak"), "old archive");
    {
        R7CopyBackWatcher empty;
        R7CopyBackWatcher cleared(dir.path());
        cleared.setPath(QString());
        QVERIFY(cleared.path().isEmpty());
    }
    QCOMPARE(readFile(dir.filePath("cache")), QByteArray("new archive"));
    QCOMPARE(readFile(dir.filePath("cache.bak")), QByteArray("old archive"));
}

// Three guards leave scope together: one armed, one cleared, one for a folder that does not exist.
// Only the first may delete anything, and the third must pass without a log line.
void SideloadGuardsTest::dirRemoval()
{
    QTemporaryDir root;
    const QString armed = root.filePath("armed");
    const QString cleared = root.filePath("cleared");
    // The file lies one level down, so the removal has to be recursive to succeed.
    writeFile(armed + "/sub/file", "x");
    writeFile(cleared + "/file", "y");
    testkit::LogCapture log;
    {
        R7DirRemovalWatcher a(armed);
        R7DirRemovalWatcher b(cleared);
        b.setPath(QString());
        R7DirRemovalWatcher missing(root.filePath("never-made"));
    }
    QVERIFY(!QFileInfo::exists(armed));
    QVERIFY(QFileInfo::exists(cleared + "/file"));
    QVERIFY(log.text().contains("Automatic dangling folder removal success: " + armed));
    QVERIFY(!log.text().contains("never-made"));
}

// Column "cache" is "good" for a whole archive, and any other word gives one cut in half. Column
// "ok" is the joint result of recovery and backup, and an empty "logged" means that no particular
// text is expected.
void SideloadGuardsTest::backupStep_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("backup"); // "none", "stale", "good-of-truncated", "directory"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no backup") << QByteArray("good") << "none" << true << QString();
    QTest::newRow("stale backup replaced") << QByteArray("good") << "stale" << true
                                           << "Backup file (cache.bak) exists. Removing.";
    // Here recovery has to act first: the broken archive is replaced by the old backup, and the
    // backup step then copies that. Backing up without recovery would overwrite the last good copy
    // with the truncated one.
    QTest::newRow("truncated archive, good backup") << QByteArray("truncated") << "good-of-truncated" << true
                                                    << QString();
    QTest::newRow("backup a non-empty directory") << QByteArray("good") << "directory" << false
                                                  << "Copy to backup failed: ";
}

void SideloadGuardsTest::backupStep()
{
    QFETCH(QByteArray, cache);
    QFETCH(QString, backup);
    QFETCH(bool, ok);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QByteArray good = smallArchive("GOOD/1.BIN");
    const QByteArray older = smallArchive("OLDER/1.BIN");
    // Half the bytes are kept, for example 150 of 300, so the file begins like an archive but
    // lacks its end.
    writeFile(dir.filePath("cache"), cache == "good" ? good : good.left(good.size() / 2));
    // This row and the truncated one put the same older archive at "cache.bak". They differ in the
    // state of "cache", which decides whether the backup is thrown away or restored.
    if (backup == QLatin1String("stale"))
        writeFile(dir.filePath("cache.bak"), older);
    if (backup == QLatin1String("good-of-truncated"))
        writeFile(dir.filePath("cache.bak"), older);
    if (backup == QLatin1String("directory"))
        writeFile(dir.filePath("cache.bak/inside"), "x");
    const QByteArray before = readFile(dir.filePath("cache"));

    // Capturing starts after the fixtures are written and covers both calls below. They are joined
    // by &&, so a failed recovery skips the backup step and counts as not ok.
    testkit::LogCapture log;
    // A write recovers the folder before its backup.
    QCOMPARE(R7KELDiskCache::recoverFolder(dir.path(), true) && R7DeviceFolderSteps::backupArchive(dir.path()), ok);
    if (!logged.isEmpty())
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    // The directory is not treated as a backup file to remove, and in the truncated row the
    // recovery has already used up "cache.bak" before the backup step looks for it.
    QVERIFY(!log.text().contains("Backup file (cache.bak) exists.") || backup == QLatin1String("stale"));
    // Checked before the failure branch, so the partial copy must be gone after a failed backup as
    // well as after a good one.
    QVERIFY(!QFileInfo::exists(dir.filePath("cache.bak.part")));
    // A failed backup must leave the archive byte for byte as it was. The checks below hold for
    // success only, hence the return.
    if (!ok) {
        QCOMPARE(readFile(dir.filePath("cache")), before);
        return;
    }
    // The good archive (after a restore, the old backup) is now both files.
    const QByteArray expected = backup == QLatin1String("good-of-truncated") ? older : good;
    QCOMPARE(readFile(dir.filePath("cache")), expected);
    QCOMPARE(readFile(dir.filePath("cache.bak")), expected);
}

void SideloadGuardsTest::newFolder()
{
    QTemporaryDir data;
    // The step does not create "cache" itself; without it the call fails at EnterCache, as
    // newFolderWithoutCache() shows.
    QVERIFY(QDir(data.path()).mkdir("cache"));
    testkit::LogCapture log;
    // The caller owns the lock and the mark, and the step fills them in. They must live as long as
    // the write, because other writers judge by them whether the folder is still in use.
    R7FolderLock lock;
    R7FolderWriteMark mark;
    // The number holds a space and a line break on purpose: the mark must give it back unchanged,
    // whatever characters it contains.
    const auto made
        = R7DeviceFolderSteps::createNewFolder(data.path(), "A B\n1", R7FolderWriteMark::Writer::Readout, &lock, &mark);
    QVERIFY(made.ok());
    // Marked as a new device's write that names the device.
    const R7FolderWriteMark::Found found = R7FolderWriteMark::read(made.path);
    QVERIFY(found.readable && found.writerKnown && found.newDevice);
    QCOMPARE(found.kind, R7FolderWriteMark::Writer::Readout);
    QCOMPARE(found.uniq, QStringLiteral("A B\n1"));
    // Locked from its creation: no other lock of it is had meanwhile, and
    // this process knows the holder is its own.
    QCOMPARE(lock.folder(), made.path);
    R7FolderLock other;
    QCOMPARE(other.tryLock(made.path), R7FolderLock::Result::HeldHere);
    const QFileInfo info(made.path);
    QVERIFY(info.isDir() && info.isAbsolute());
    QCOMPARE(info.dir().absolutePath(), QDir(data.filePath("cache")).absolutePath());
    // The name is a lower-case UUID in groups of 8-4-4-4-12 digits. The anchors reject the braces
    // that QUuid::toString() adds by default.
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                .match(info.fileName())
                .hasMatch());
    // Device "B" gets its folder while the one of the first device is still locked, so a running
    // write blocks its own device and not the others.
    R7FolderLock second;
    R7FolderWriteMark secondMark;
    QVERIFY(
        R7DeviceFolderSteps::createNewFolder(data.path(), "B", R7FolderWriteMark::Writer::Import, &second, &secondMark)
            .path
        != made.path);
    // The same `other` that was refused above now gets the lock, which shows that the refusal came
    // from the held lock and left the object usable.
    lock.unlock();
    QCOMPARE(other.tryLock(made.path), R7FolderLock::Result::Locked);
}

// What the cache already holds of device "A" when a new folder of it is to
// be made: the step refuses where the device has a folder (described, or
// being made by a live writer), and makes one otherwise.
void SideloadGuardsTest::aSecondFolderOfOneDeviceIsRefused_data()
{
    QTest::addColumn<QString>("present"); // what "cache/other" holds
    QTest::addColumn<QString>("holder"); // who holds "cache/other": "", "this program", "another program"
    QTest::addColumn<QString>("uniq"); // of the new folder
    QTest::addColumn<QString>("refusal"); // empty: a folder is made
    // Three refusals, by what is found: a finished folder to pick from the list, a write by this
    // program, or a write by another copy of it.
    const QString described = QStringLiteral("Urządzenie o numerze unikatowym A jest już w pamięci podręcznej "
                                             "programu. Wybierz je z odświeżonej listy urządzeń i spróbuj ponownie.");
    const QString here = QStringLiteral("Dane tego samego urządzenia (numer unikatowy A) są teraz zapisywane. "
                                        "Spróbuj ponownie, gdy zapis się zakończy.");
    const QString elsewhere = QStringLiteral("Inna kopia programu zapisuje teraz dane tego samego urządzenia (numer "
                                             "unikatowy A). Spróbuj ponownie, gdy skończy.");
    QTest::newRow("its folder") << "described"
                                << ""
                                << "A" << described;
    // The text is the same as without a holder: a described folder without a mark is an existing
    // device, even while someone re-reads it.
    QTest::newRow("its folder, being re-read") << "described"
                                               << "another program"
                                               << "A" << described;
    QTest::newRow("its new folder, made by this program") << "marked"
                                                          << "this program"
                                                          << "A" << here;
    QTest::newRow("its new folder, made by another program") << "marked"
                                                             << "another program"
                                                             << "A" << elsewhere;
    // The other way round from the row above: the mark of a new device outweighs the description,
    // so the user is told to wait and not to pick a folder still being filled.
    QTest::newRow("its new folder with its description, made by another program") << "marked and described"
                                                                                  << "another program"
                                                                                  << "A" << elsewhere;
    // A mark counts only while its writer holds the lock. With nobody holding it, the folder is a
    // leftover and must not block a new one for the same device.
    QTest::newRow("a cut-off new folder of it, its writer gone") << "marked"
                                                                 << ""
                                                                 << "A"
                                                                 << "";
    QTest::newRow("another device's folder") << "described"
                                             << ""
                                             << "B"
                                             << "";
    QTest::newRow("another device's new folder") << "marked"
                                                 << "another program"
                                                 << "B"
                                                 << "";
    // An empty number cannot identify a device, so it matches no folder and a new one is made.
    QTest::newRow("a device without a number") << "described"
                                               << ""
                                               << ""
                                               << "";
}

void SideloadGuardsTest::aSecondFolderOfOneDeviceIsRefused()
{
    QFETCH(QString, present);
    QFETCH(QString, holder);
    QFETCH(QString, uniq);
    QFETCH(QString, refusal);
    QTemporaryDir data;
    const QString other = data.filePath("cache/other");
    QVERIFY(QDir().mkpath(other));
    // Both holders are declared at function scope so that their locks last through the
    // createNewFolder() call below.
    R7FolderLock ours;
    QProcess theirs;
    if (holder == QLatin1String("this program")) {
        QCOMPARE(ours.tryLock(other), R7FolderLock::Result::Locked);
    } else if (holder == QLatin1String("another program")) {
        QVERIFY(holdLockElsewhere(theirs, other));
    }
    // Tested by prefix here and by suffix below, so "marked and described" passes both tests and
    // gets the mark as well as the description.
    if (present.startsWith(QLatin1String("marked"))) {
        R7FolderWriteMark mark;
        QVERIFY(mark.put(other, R7FolderWriteMark::Writer::Readout, true, uniq.isEmpty() ? "B" : "A"));
        // The mark has to outlast this block: in the rows with a mark but no description it is all
        // that ties the folder to device "A".
        mark.release();
    }
    if (present.endsWith(QLatin1String("described")))
        writeFile(other + "/device.json", R"({"uniq": "A", "type": 104})");
    const QStringList before = QDir(data.filePath("cache")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    R7FolderLock lock;
    R7FolderWriteMark mark;
    const auto made
        = R7DeviceFolderSteps::createNewFolder(data.path(), uniq, R7FolderWriteMark::Writer::Import, &lock, &mark);
    const QStringList after = QDir(data.filePath("cache")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // QProcess::close() kills the child. It comes before the checks because a failing QCOMPARE
    // returns from the function at once. In rows without another program there is nothing to end.
    theirs.close();
    theirs.waitForFinished();
    if (refusal.isEmpty()) {
        QVERIFY2(made.ok(), qPrintable(made.failureText()));
        // "other" and the new folder: an existing folder is neither reused nor removed.
        QCOMPARE(after.size(), 2);
        QVERIFY(lock.isLocked());
        return;
    }
    QCOMPARE(made.failedAt, R7DeviceFolderSteps::NewFolderStep::SameDevice);
    QCOMPARE(made.failureText(), refusal);
    // On this refusal the path names the folder already there, not one that was to be made.
    QCOMPARE(made.path, QDir(other).absolutePath());
    QCOMPARE(after, before);
    QVERIFY(!lock.isLocked());
}

// Threads of one program making a folder of one new device at once: the
// lock of "cache" keeps them apart as it does two programs, and the device
// gets one folder.
void SideloadGuardsTest::threadsMakingOneNewDeviceMakeOneFolder()
{
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkdir("cache"));
    constexpr int kThreads = 6;
    // Sized before the threads start, so each thread writes to its own element and nothing is
    // reallocated. The locks also outlive the threads: if the winner's lock ended with its thread,
    // a late thread would find a mark without a live writer and make a second folder.
    std::vector<R7FolderLock> locks(kThreads);
    std::vector<R7FolderWriteMark> marks(kThreads);
    std::vector<R7DeviceFolderSteps::NewFolder> made(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            made[size_t(i)] = R7DeviceFolderSteps::createNewFolder(
                data.path(), "A", R7FolderWriteMark::Writer::Readout, &locks[size_t(i)], &marks[size_t(i)]);
        });
    }
    // `made` may be read only after every thread has been joined.
    for (std::thread &thread : threads)
        thread.join();
    QStringList outcomes;
    for (const auto &m : made)
        outcomes << (m.ok() ? QStringLiteral("made") : m.failureText());
    outcomes.sort();
    qInfo("%s", qPrintable(outcomes.join(" | ")));
    // Of 6 threads one makes the folder and 5 get the text for a write within this program.
    QCOMPARE(outcomes.count("made"), 1);
    QCOMPARE(QDir(data.filePath("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QCOMPARE(outcomes.count(QStringLiteral("Dane tego samego urządzenia (numer unikatowy A) są teraz zapisywane. "
                                           "Spróbuj ponownie, gdy zapis się zakończy.")),
        kThreads - 1);
}

// Another writer that keeps "cache" locked past the bound (stopped or
// stuck): the new folder is refused with the text, nothing is made, and once
// the holder lets go, trying again makes it, as the text says.
void SideloadGuardsTest::aCacheFolderHeldTooLongIsWaitedForNoLonger()
{
    QTemporaryDir data;
    const QString cache = data.filePath("cache");
    QVERIFY(QDir(data.path()).mkdir("cache"));
    QProcess holder;
    // The lock is on "cache" itself, not on a device folder, so the step cannot even begin to look
    // for device "A".
    QVERIFY(holdLockElsewhere(holder, cache));

    R7FolderLock lock;
    R7FolderWriteMark mark;
    const auto refused
        = R7DeviceFolderSteps::createNewFolder(data.path(), "A", R7FolderWriteMark::Writer::Readout, &lock, &mark);
    QVERIFY(!refused.ok());
    QCOMPARE(refused.failureText(),
        QStringLiteral("Katalog pamięci podręcznej jest zajęty przez inny zapis dłużej niż 20 s. Spróbuj ponownie "
                       "później. Katalog: %1")
            .arg(QDir(cache).absolutePath()));
    QVERIFY(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!lock.isLocked());

    // Closing the script's input ends its read and with it the process. Waiting for the exit makes
    // sure that the lock is gone before the second try.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    // The same lock and mark objects are passed again: a refused call must leave them fit for
    // another.
    const auto made
        = R7DeviceFolderSteps::createNewFolder(data.path(), "A", R7FolderWriteMark::Writer::Readout, &lock, &mark);
    QVERIFY2(made.ok(), qPrintable(made.failureText()));
    QCOMPARE(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QCOMPARE(R7FolderWriteMark::read(made.path).uniq, QStringLiteral("A"));
}

void SideloadGuardsTest::newFolderWithoutCache_data()
{
    QTest::addColumn<bool>("cacheIsFile");
    QTest::newRow("no cache folder") << false;
    QTest::newRow("cache is a file") << true;
}

// A missing "cache" and a file of that name end alike: the failure is at EnterCache, the path
// names "cache" itself, and no lock is left held.
void SideloadGuardsTest::newFolderWithoutCache()
{
    QFETCH(bool, cacheIsFile);
    QTemporaryDir data;
    if (cacheIsFile)
        writeFile(data.filePath("cache"), "x");
    testkit::LogCapture log;
    R7FolderLock lock;
    R7FolderWriteMark mark;
    const auto made
        = R7DeviceFolderSteps::createNewFolder(data.path(), "A", R7FolderWriteMark::Writer::Readout, &lock, &mark);
    QVERIFY(!lock.isLocked());
    QCOMPARE(made.failedAt, R7DeviceFolderSteps::NewFolderStep::EnterCache);
    QCOMPARE(made.path, QDir(data.path()).absoluteFilePath("cache"));
    QVERIFY(log.text().contains("Cannot enter cache dir"));
}

void SideloadGuardsTest::ecrData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expect");
    QTest::addColumn<QString>("uniq");
    QTest::addColumn<QString>("mapId");
    QTest::addColumn<uint>("type");
    // The rows come from the shared variants, so a variant added there is tested here too. The
    // outcome travels as an int, which needs no metatype registration.
    for (const testkit::EcrDataVariant &v : testkit::ecrDataVariants())
        QTest::newRow(v.tag) << v.bytes << int(v.expect) << v.uniq << v.mapId << uint(v.type);
}

void SideloadGuardsTest::ecrData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expect);
    QFETCH(QString, uniq);
    QFETCH(QString, mapId);
    QFETCH(uint, type);
    testkit::LogCapture log;
    const R7EcrData ecr = R7EcrData::decode(bytes);
    QCOMPARE(int(ecr.outcome), expect);
    switch (ecr.outcome) {
    case R7EcrData::Outcome::Ok:
        QCOMPARE(ecr.uniq, uniq);
        QCOMPARE(ecr.mapId, mapId);
        // Both readings come from the same 32 bits: a type of 4294967295 is that number unsigned
        // and -1 signed.
        QCOMPARE(ecr.unsignedType(), quint32(type));
        QCOMPARE(ecr.signedType(), qint32(type));
        QVERIFY(ecr.message().isEmpty());
        break;
    case R7EcrData::Outcome::Malformed:
        QVERIFY(!ecr.errorText.isEmpty());
        QCOMPARE(ecr.message(), "Błąd formatu danych opisu urządzenia. Powód: " + ecr.errorText);
        QVERIFY(log.text().contains(" err: " + ecr.errorText));
        QVERIFY(log.text().contains("Invalid json value: "));
        break;
    case R7EcrData::Outcome::EmptyRoot:
        QCOMPARE(ecr.message(), QStringLiteral("Brak danych opisujących urządzenie. Kod: 1"));
        QVERIFY(log.text().contains("Empty JSON root object!"));
        break;
    // The log text is the same as for an empty root, so only the code in the message, 2 instead of
    // 1, tells the two outcomes apart.
    case R7EcrData::Outcome::NoEcrData:
        QCOMPARE(ecr.message(), QStringLiteral("Brak danych opisujących urządzenie. Kod: 2"));
        QVERIFY(log.text().contains("Empty JSON root object!"));
        break;
    }
}

// The second parse must read the bytes as iconv's Windows-1250 does.
void SideloadGuardsTest::ecrDataWindows1250AgainstIconv()
{
    for (const testkit::EcrDataVariant &v : testkit::ecrDataVariants()) {
        // Wrapping the tag in QByteArray compares the text and not a pointer.
        if (QByteArray(v.tag) != "windows-1250")
            continue;
        const testkit::ProcessResult iconv = testkit::runProcess(
            "iconv", { "-f", "WINDOWS-1250", "-t", "UTF-8" }, v.bytes);
        QCOMPARE(iconv.exitCode, 0);
        const QJsonObject expected
            = QJsonDocument::fromJson(iconv.out).object().value("ECR_DATA").toObject();
        // Makes sure that the reference itself is sound: without letters outside ASCII, a wrong
        // code page would go unnoticed in it.
        QVERIFY(expected.value("Fm_chksum").toString().contains(QStringLiteral("gęślą")));
        const R7EcrData ecr = R7EcrData::decode(v.bytes);
        QCOMPARE(ecr.outcome, R7EcrData::Outcome::Ok);
        QCOMPARE(ecr.uniq, expected.value("Unique_number").toString());
        // The decoder strips blanks around the map id, so the reference is trimmed too; the unique
        // number is compared as it stands.
        QCOMPARE(ecr.mapId, expected.value("Map_id").toString().trimmed());
        return;
    }
    // Reached when no variant has the tag. Without it the test would pass having compared nothing.
    QFAIL("no Windows-1250 variant");
}

QTEST_GUILESS_MAIN(SideloadGuardsTest)
#include "tst_sideloadguards.moc"

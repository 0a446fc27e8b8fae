// Loading a journal or fiscal-memory folder copied from a device into the
// device cache: entry names and times, the index, the same-file skip, links
// and special files, and what every failure and abort leaves behind.
#include "SideloadTestRig.h"

#include "FmFiles.h"
#include "SideloadFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sideloadtest;
using testkit::DeviceBuilder;

namespace {

// The number the built devices are expected to carry. It is compared with device.json, the
// progress texts and the cache item, so it has to stay equal to what DeviceBuilder puts into its
// files.
const QString kUniq = QStringLiteral("ABC12345678901");

// Volume 3 with "doc/0001.bin" beside the device's own files.
QString writeVolume(const DataFolder &data, const DeviceBuilder &device, const QString &name = "vol3")
{
    // Returns a null string when the device's tree cannot be written.
    const QString folder = data.source(name);
    if (!device.writeTree(folder, testkit::VolumeFolder(3)))
        return QString();
    // This extra file is why the tests expect one entry more than the device's own tree holds. Its
    // lower-case path also makes the upper-casing visible, and its name must not count as a
    // document.
    writeFile(folder + "/doc/0001.bin", "archived, not indexed");
    return folder;
}

// One load of a journal folder: the errors it reported ("aborted" when it
// returned false).
QStringList loadJournal(DataFolder &data, const QString &folder)
{
    // A new loader for each call, so no error or state carries over from one load to the next.
    // Comparing the result with an empty list checks two things at once: the load returned true
    // and it reported nothing.
    R7KELSideloader s;
    data.bind(s);
    return s.processSingle(folder) ? s.errors() : QStringList { QStringLiteral("aborted") };
}

// Counts the documents the index should list for one volume. The condition adds 0 or 1 per
// document, and dropped ones are left out.
int documentsOfVolume(const DeviceBuilder &device, int volume)
{
    int n = 0;
    for (const testkit::BuiltDocument &doc : device.documents())
        n += doc.volume == volume && !doc.dropped;
    return n;
}

} // namespace

// Each test builds its own DataFolder and source tree, so none depends on what another left
// behind. Slots ending in "_data" supply the rows for the test of the same name.
class FolderLoadTest : public QObject
{
    Q_OBJECT
private slots:
    void journalIntoNewDevice();
    void unchangedFolderWritesNothing();
    void identificationFile_data();
    void identificationFile();
    void linksAndSpecialFilesSkipped();
    void failureRestoresKnownDevice_data();
    void failureRestoresKnownDevice();
    void abortLeavesNoNewDevice();
    void staleOrNeededBackup_data();
    void staleOrNeededBackup();
    void descriptionWriteFailsAfterCommit();
    void fiscalMemoryFolder_data();
    void fiscalMemoryFolder();
    void lostIndexComesBackFromTheArchive_data();
    void lostIndexComesBackFromTheArchive();
};

// The plain successful load into an empty cache. The result is read back with python3 and jq as
// well, so a mistake shared by the loader's own writing and reading code would still show.
void FolderLoadTest::journalIntoNewDevice()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 30, testkit::MediumFiles::Both));
    const QString folder = writeVolume(data, device);
    R7KELSideloader s;
    data.bind(s);
    // Connected before the load, because the very first text is checked at the end.
    QSignalSpy progress(&s, &R7KELSideloader::progress);
    QVERIFY(s.processSingle(folder));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    const QString dev = data.onlyDevice();
    QVERIFY(!dev.isEmpty());
    QVERIFY(leftovers(data.dir.path()).isEmpty());

    // Entry names: the volume prefix and the relative path, upper-cased.
    const QStringList entries = zipEntries(dev + "/cache");
    QVERIFY(entries.contains("3/EJ0/DOC/0001.BIN"));
    QVERIFY(entries.contains("3/EJ0/TRAVEK.DAT"));
    for (const QString &e : entries)
        QCOMPARE(e, e.toUpper());
    // The device's tree plus "doc/0001.bin". The list keeps repeated names, so an entry written
    // twice would fail here as well as a missing one.
    QCOMPARE(entries.size(), device.tree(testkit::VolumeFolder(3)).size() + 1);
    // Bytes and exact (odd-second) times of every entry against the source files.
    const testkit::ProcessResult check = testkit::runProcess(
        "python3",
        { "-c",
          "import sys, os, zipfile, struct, hashlib\n"
          "z = zipfile.ZipFile(sys.argv[1]); src = sys.argv[2]; bad = 0\n"
          "files = {}\n"
          "for root, ds, fs in os.walk(src):\n"
          "    for f in fs:\n"
          "        p = os.path.join(root, f); files[('3/EJ0/' + os.path.relpath(p, src)).upper()] = p\n"
          "for i in z.infolist():\n"
          "    p = files[i.filename]\n"
          "    if hashlib.sha256(z.read(i)).digest() != hashlib.sha256(open(p, 'rb').read()).digest(): bad += 1\n"
          "    x = i.extra; t = None\n"
          "    while len(x) >= 4:\n"
          "        tag, n = struct.unpack('<HH', x[:4])\n"
          "        if tag == 0x5455: t = struct.unpack('<I', x[5:9])[0]\n"
          "        x = x[4 + n:]\n"
          "    if t != int(os.stat(p).st_mtime): bad += 1\n"
          "print(bad)\n",
          dev + "/cache", folder });
    // The script prints the number of mismatches. An entry without a source file raises a KeyError
    // instead, which leaves the output empty and fails here too. In an extra field, 4 bytes of tag
    // and length and 1 byte of flags come before the time, hence bytes 5 to 8.
    QCOMPARE(check.out.trimmed(), QByteArray("0"));

    // Every document indexed under its upper-cased entry name; "doc/0001.bin" is not one.
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), documentsOfVolume(device, 3));
    // Counts the offending rows, so 0 means every path is already upper-case and every row belongs
    // to volume 3.
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents WHERE filepath <> upper(filepath) OR volumeno <> 3").toInt(), 0);
    QCOMPARE(sql(dev, "PRAGMA integrity_check"), QStringLiteral("ok"));

    // A journal load sets "pm" and leaves "fm" false; the fiscal-memory test below expects the
    // reverse.
    const testkit::ProcessResult jq = testkit::runProcess(
        "jq", { "-c", "[.pm, .fm, .type, .volids, .uniq]", dev + "/device.json" });
    QCOMPARE(jq.out.trimmed(), QStringLiteral("[true,false,%1,[3],\"%2\"]").arg(device.deviceType()).arg(kUniq).toUtf8());
    QCOMPARE(progress.first().first().toString(), QStringLiteral("Numer unikatowy: %1 numer pamięci: 3").arg(kUniq));
}

// A known device whose index is gone (removed, or damaged and dropped by
// the recovery of a cut-off load) gets it back from its archive within the
// next load, though the load itself brings nothing new: the index lists
// every document the archive holds.
void FolderLoadTest::lostIndexComesBackFromTheArchive_data()
{
    QTest::addColumn<bool>("cutOff");
    QTest::newRow("the index removed") << false;
    QTest::newRow("a cut-off load whose index is then damaged") << true;
}

void FolderLoadTest::lostIndexComesBackFromTheArchive()
{
    QFETCH(bool, cutOff);
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 10, testkit::MediumFiles::Medium));
    const QString folder = writeVolume(data, device);
    QCOMPARE(loadJournal(data, folder), QStringList());
    const QString dev = data.onlyDevice();
    const QString rows = sql(dev, "SELECT filepath FROM documents ORDER BY filepath");
    // Makes sure the reference list is complete before it is used. Otherwise two equally empty
    // indexes would pass the comparison further down.
    QCOMPARE(rows.split('\n', Qt::SkipEmptyParts).size(), documentsOfVolume(device, 3));
    // Done in both cases; the cut-off case then puts a damaged file in its place.
    QVERIFY(QFile::remove(dev + "/documents.db"));
    if (cutOff) {
        // Builds by hand what a load killed midway leaves: a backup of the archive, the "writing"
        // marker, and an index that is 4096 bytes of "x" and so no SQLite database.
        QVERIFY(QFile::copy(dev + "/cache", dev + "/cache.bak"));
        QVERIFY(writeFile(dev + "/writing", "folder load\n"));
        QVERIFY(writeFile(dev + "/documents.db", QByteArray(4096, 'x')));
    }
    // Started only after the first load, whose own lines about new files would otherwise break the
    // check below.
    testkit::LogCapture log(4);
    QCOMPARE(loadJournal(data, folder), QStringList());
    QVERIFY(!log.text().contains("Put new file in cache: "));
    // The folder brought no new file, so these rows can only have come from the archive.
    QCOMPARE(sql(dev, "SELECT filepath FROM documents ORDER BY filepath"), rows);
    QCOMPARE(sql(dev, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QVERIFY(leftovers(data.dir.path()).isEmpty());
    if (cutOff)
        QVERIFY2(log.text().contains("Settling the cut-off folder load in "), qPrintable(log.text()));
}

void FolderLoadTest::unchangedFolderWritesNothing()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 10, testkit::MediumFiles::Medium));
    const QString folder = writeVolume(data, device);
    QCOMPARE(loadJournal(data, folder), QStringList());
    const QString dev = data.onlyDevice();
    // The whole archive is kept and compared byte for byte, so even a rewrite with the same
    // entries would be noticed.
    const QByteArray archive = readFile(dev + "/cache");
    // Ids are compared along with the names, so documents removed and inserted again under new ids
    // would show.
    const QString rows = sql(dev, "SELECT id, filepath FROM documents ORDER BY id");
    testkit::LogCapture log;
    QCOMPARE(loadJournal(data, folder), QStringList());
    // Odd-second times compare equal to the archive's exact UT times.
    QCOMPARE(readFile(dev + "/cache"), archive);
    QCOMPARE(sql(dev, "SELECT id, filepath FROM documents ORDER BY id"), rows);
    QVERIFY(!log.text().contains("Put new file in cache: "));
    QVERIFY(!log.text().contains("Updating file in cache: "));

    // A changed file is rewritten and re-indexed.
    const QString medium = folder + "/MEDIUM.DAT";
    QVERIFY(QFile(medium).open(QIODevice::Append));
    QFile append(medium);
    QVERIFY(append.open(QIODevice::Append));
    append.write("x");
    append.close();
    QCOMPARE(loadJournal(data, folder), QStringList());
    // The same capture still runs, but it held no such line after the second load, so this one
    // must come from the third.
    QVERIFY(log.text().contains("Updating file in cache: 3/EJ0/MEDIUM.DAT"));
    // An update appends a second entry of the same name and leaves the old one in the archive.
    // Readers therefore have to take the last occurrence.
    QCOMPARE(zipEntries(dev + "/cache").count("3/EJ0/MEDIUM.DAT"), 2);
}

void FolderLoadTest::identificationFile_data()
{
    // The enum travels as an int, which QTest can store without registering a type, and is cast
    // back in the test.
    QTest::addColumn<int>("medium");
    QTest::addColumn<bool>("lowerCase");
    QTest::newRow("both: TRAVEK.DAT identifies") << int(testkit::MediumFiles::Both) << false;
    QTest::newRow("only travek.dat in lower case") << int(testkit::MediumFiles::Travek) << true;
}

void FolderLoadTest::identificationFile()
{
    QFETCH(int, medium);
    QFETCH(bool, lowerCase);
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 5, testkit::MediumFiles(medium)));
    const QString folder = writeVolume(data, device);
    // The rename shows that the identifying file is found whatever the case of its name. In the
    // other row both files exist, and MEDIUM.DAT is overwritten with 40 bytes of 0xFF.
    if (lowerCase)
        QVERIFY(QFile::rename(folder + "/TRAVEK.DAT", folder + "/travek.dat"));
    else // A MEDIUM.DAT of another volume must not be the one read.
        writeFile(folder + "/MEDIUM.DAT", QByteArray(40, '\xFF'));
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processSingle(folder));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    // Volume 3 can be read only from the right file, so this shows which one identified the
    // folder.
    QCOMPARE(data.cache.items().first().volids, (std::set<qint32> { 3 }));
}

void FolderLoadTest::linksAndSpecialFilesSkipped()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 5, testkit::MediumFiles::Medium));
    const QString folder = writeVolume(data, device);
    // The target lies outside the volume folder, so its content could reach the archive only
    // through one of the links.
    writeFile(data.source("outside/secret.txt"), "outside");
    QVERIFY(QFile::link(data.source("outside/secret.txt"), folder + "/link-to-file"));
    QVERIFY(QFile::link(data.source("outside"), folder + "/link-to-folder"));
    // Opening a FIFO for reading blocks until a writer appears, and none ever does. A loader that
    // tried to read it would hang here instead of failing.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/fifo").constData(), 0644), 0);
    testkit::LogCapture log;
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processSingle(folder));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    const QStringList entries = zipEntries(data.onlyDevice() + "/cache");
    // Again the tree plus "doc/0001.bin": neither the links nor the FIFO added an entry.
    QCOMPARE(entries.size(), device.tree(testkit::VolumeFolder(3)).size() + 1);
    for (const char *skipped : { "link-to-file", "link-to-folder", "fifo" })
        QVERIFY(log.text().contains("Skipped non-regular file: " + folder + "/" + QLatin1String(skipped)));
}

void FolderLoadTest::failureRestoresKnownDevice_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("abort at the 7th file") << "abort";
    QTest::newRow("over-cap file") << "over-cap";
    QTest::newRow("commit refused by a reader") << "reader";
}

// Three different failures must end in the same state: the device folder digests exactly as it did
// before the load.
void FolderLoadTest::failureRestoresKnownDevice()
{
    QFETCH(QString, failure);
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 60, testkit::MediumFiles::Medium));
    // The device is known, with an index made by a first load of part of its files.
    const QString first = writeVolume(data, device, "first");
    // Without DOC the first load indexes no documents, so the second one has plenty to add to both
    // archive and index before it fails. The lower-case "doc" folder is a different one and stays.
    QDir(first + "/DOC").removeRecursively();
    QCOMPARE(loadJournal(data, first), QStringList());
    const QString dev = data.onlyDevice();
    // Taken after the first load and before the failing one; this is the state that has to come
    // back.
    const QString before = folderDigest(dev);
    const QString folder = writeVolume(data, device);
    if (failure == "over-cap") {
        QFile big(folder + "/ZZZ.BIN");
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte above the limit. resize() sets the length without the test having to write that
        // much data.
        QVERIFY(big.resize(R7CacheArchive::kMaxEntryBytes + 1));
    }
    R7KELSideloader s;
    data.bind(s);
    int files = 0;
    connect(&s, &R7KELSideloader::progress, [&] { ++files; });
    testkit::LogCapture log;
    testkit::ProcessResult reader;
    QProcess holder;
    if (failure == "abort") {
        // Progress after the 20th file of the journal: abort there.
        abortAt(s, "plików 21");
        // Only the abort makes processSingle return false. The other two failures return true and
        // are found in errors().
        QVERIFY(!s.processSingle(folder));
    } else if (failure == "reader") {
        // A reader holds its shared lock until its input ends.
        holder.start("python3", { "-c",
                                  "import sqlite3, sys\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('BEGIN'); c.execute('SELECT count(*) FROM documents').fetchall()\n"
                                  "print('in', flush=True); sys.stdin.read()\n",
                                  dev + "/documents.db" });
        QVERIFY(holder.waitForStarted());
        // The load may start only once the reader has printed its line, which it does after its
        // SELECT has taken the lock. Each try waits up to 50 ms for output, for 60 seconds at
        // most, as python may be slow to start.
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || (holder.waitForReadyRead(50), holder.canReadLine()), 60000);
        QVERIFY(s.processSingle(folder));
        // End of input lets the script's read() return, so the process exits and gives up its lock
        // before the folder is examined.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(s.errors().size(), 1);
    } else {
        QVERIFY(s.processSingle(folder));
        QCOMPARE(s.errors(), QStringList { "Nie można otworzyć do odczytu pliku: " + folder + "/ZZZ.BIN" });
    }
    QCOMPARE(folderDigest(dev), before);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
    QVERIFY(log.text().contains("Automatic backup copy restoration"));
}

// The counterpart for a device not known before: there is nothing to restore, so the new folder
// must go and the cache must list nothing.
void FolderLoadTest::abortLeavesNoNewDevice()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 40, testkit::MediumFiles::Medium));
    const QString folder = writeVolume(data, device);
    R7KELSideloader s;
    data.bind(s);
    // This text appears only once the loader has got that far, so the volume needs more than 20
    // files; 40 documents are enough.
    abortAt(s, "plików 21");
    testkit::LogCapture log;
    QVERIFY(!s.processSingle(folder));
    QVERIFY(data.deviceFolders().isEmpty());
    QVERIFY(data.cache.items().isEmpty());
    QVERIFY(log.text().contains("Automatic dangling folder removal success: "));
}

void FolderLoadTest::staleOrNeededBackup_data()
{
    QTest::addColumn<bool>("truncatedCache");
    QTest::newRow("truncated cache, good cache.bak: loads on the backup") << true;
    QTest::newRow("good cache, stale cache.bak: backup replaced") << false;
}

void FolderLoadTest::staleOrNeededBackup()
{
    QFETCH(bool, truncatedCache);
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 10, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, false);
    const QByteArray good = readFile(dev + "/cache");
    if (truncatedCache) {
        writeFile(dev + "/cache.bak", good);
        // A ZIP keeps its central directory at the end, so the first third of the file cannot be
        // opened as an archive.
        writeFile(dev + "/cache", good.left(good.size() / 3));
    } else {
        // A valid archive, but with an entry the real cache lacks. If the load wrongly started
        // from the backup, that entry would turn up in the result.
        writeFile(dev + "/cache.bak", smallArchive("STALE/1.BIN"));
    }
    const QString folder = writeVolume(data, device);
    // Gives the load something to write in both rows, even where the archive already holds the
    // device's files.
    writeFile(folder + "/EXTRA.BIN", "new file");
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processSingle(folder));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    QStringList entries = zipEntries(dev + "/cache");
    QVERIFY(entries.contains("3/EJ0/EXTRA.BIN"));
    QVERIFY(!entries.contains("STALE/1.BIN"));
    // The device's own entries are all still there: the load went on top of the good archive.
    QVERIFY(entries.contains("FMEM/ECR_DATA.DAT"));
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

void FolderLoadTest::descriptionWriteFailsAfterCommit()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(3, 10, testkit::MediumFiles::Medium));
    // The known device starts with 4 documents and the folder brings 10, so the count at the end
    // tells whether the load's rows were kept.
    const QString dev = data.addDevice(DeviceBuilder(volumeDevice(3, 4, testkit::MediumFiles::Medium)), true);
    QVERIFY(!dev.isEmpty());
    const QString folder = writeVolume(data, device);
    // The rescan already knows the device; now its description cannot be replaced.
    QVERIFY(QFile::remove(dev + "/device.json"));
    // Makes device.json a folder with a file in it, which cannot be replaced by a regular file.
    writeFile(dev + "/device.json/inside", "x");
    R7KELSideloader s;
    data.bind(s);
    // The load still counts as done: the archive and index were committed before the description
    // failed, so the error is reported but nothing is rolled back.
    QVERIFY(s.processSingle(folder));
    QCOMPARE(s.errors().size(), 1);
    QVERIFY(s.errors().first().startsWith("Błąd zapisu pliku opisu urządzenia: "));
    // The archive and the index hold the new files and agree.
    const QStringList entries = zipEntries(dev + "/cache");
    QVERIFY(entries.contains("3/EJ0/DOC/0001.BIN"));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), documentsOfVolume(device, 3));
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

void FolderLoadTest::fiscalMemoryFolder_data()
{
    QTest::addColumn<QByteArray>("ecr");
    QTest::addColumn<QString>("message");
    QTest::addColumn<uint>("type");
    for (const testkit::EcrDataVariant &v : testkit::ecrDataVariants()) {
        // Left empty for a file that should load; the test takes any other text as the start of
        // the expected refusal. The missing unique number is looked at last, so code 3 applies
        // only to variants without another fault.
        QString message;
        if (v.expect == testkit::EcrDataVariant::Malformed)
            message = "Błąd formatu danych opisu urządzenia. Powód: ";
        else if (v.expect == testkit::EcrDataVariant::EmptyRoot)
            message = "Brak danych opisujących urządzenie. Kod: 1";
        else if (v.expect == testkit::EcrDataVariant::NoEcrData)
            message = "Brak danych opisujących urządzenie. Kod: 2";
        else if (v.uniq.isEmpty())
            message = "Brak danych opisujących urządzenie. Kod: 3";
        QTest::newRow(v.tag) << v.bytes << message << uint(v.type);
    }
}

void FolderLoadTest::fiscalMemoryFolder()
{
    QFETCH(QByteArray, ecr);
    QFETCH(QString, message);
    QFETCH(uint, type);
    DataFolder data;
    DeviceBuilder device;
    const QString folder = data.source("fmem");
    QVERIFY(device.writeTree(folder, testkit::FiscalMemoryFolder));
    // Replaces the builder's own file with the variant under test, so the number of files in the
    // folder stays the same.
    writeFile(folder + "/ECR_DATA.DAT", ecr);
    // A fiscal-memory load takes only the files directly in the folder, unlike a journal load,
    // which goes into subfolders.
    writeFile(folder + "/sub/NOT_LOADED.DAT", "x");
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(2);
    // The path names the file in lower case while the one on disk is upper-case, so the load must
    // not depend on an exact match.
    s.setArchiveLoads({ { folder + "/ecr_data.dat", {} } });
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    QSignalSpy progress(&s, &R7KELSideloader::progress);
    // Runs to its end before returning, so the spies can be read at once. The outcome arrives
    // through ready: an error text, or an empty string on success.
    s.do_process();
    QCOMPARE(ready.size(), 1);
    if (!message.isEmpty()) {
        QVERIFY2(ready.first().first().toString().startsWith(message), qPrintable(ready.first().first().toString()));
        // A refused description must not leave a device folder behind.
        QVERIFY(data.deviceFolders().isEmpty());
        return;
    }
    QCOMPARE(ready.first().first().toString(), QString());
    const QString dev = data.onlyDevice();
    const QStringList entries = zipEntries(dev + "/cache");
    // No extra entry this time, since the file in "sub" is not loaded.
    QCOMPARE(entries.size(), device.tree(testkit::FiscalMemoryFolder).size());
    QVERIFY(entries.contains("FMEM/ECR_DATA.DAT"));
    for (const QString &e : entries)
        QVERIFY(e.startsWith("FMEM/") && !e.contains("NOT_LOADED"));
    const R7KELDiskCacheItem item = data.cache.items().first();
    QVERIFY(item.fm && !item.pm);
    QCOMPARE(item.type, qint32(type));
    QCOMPARE(item.uniq, kUniq);
    // The first text comes before the index, then one after every file.
    QCOMPARE(progress.size(), entries.size() + 1);
    QCOMPARE(progress.at(0).first().toString(), "Numer unikatowy: " + kUniq);
    QCOMPARE(progress.at(2).first().toString(), "Numer unikatowy: " + kUniq + " plików 2");
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(FolderLoadTest)
#include "tst_folderload.moc"

// A write of a device folder cut off (killed by strace at one of its calls)
// whose index is then damaged, as a failing disk or a stray program could
// leave it: junk in place of "documents.db". The index can then never say
// whether the write committed, so the archives decide.
//
// A re-read of a known device keeps the archive it left when that opens:
// it holds every document the old one held. The damaged index goes with its
// journal, and the next write (a re-read, or the index rebuild) makes it
// again from that archive. An import over a known device kept every file it
// replaces, the old index whole among them, and is undone; but once it had
// committed and dropped the backup of its description, the archive and the
// description it wrote stand, and the index is made again from them.
//
// After the next start the device is listed, its folder holds its files and
// nothing else, and a later start finds nothing more to do.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"
#include "LogCapture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Next { Reread, Rebuild, Import };

const QString kJournal = QStringLiteral("documents.db-journal");

// The start's lines about a cut-off write.
const QRegularExpression kRecoveryLine(QStringLiteral("^(Undoing|Finishing|Leaving|Settling|The index in) "));

bool archiveOpens(const QString &folder)
{
    R7CacheArchive archive;
    return archive.open(folder + "/cache");
}

// The program started again on the data folder: what it listed and said,
// and what the device folder held afterwards.
struct Start
{
    QList<R7KELDiskCacheItem> items;
    QStringList said;
    QStringList files;
    QStringList stray;
    bool opens = false;

    static Start of(const QString &data, const QString &root, const QString &folder)
    {
        Start s;
        s.items = startAgain(data, kRecoveryLine, &s.said);
        s.files = filesIn(folder);
        s.stray = strayFiles(root);
        s.opens = archiveOpens(folder);
        return s;
    }
    bool lists(const QString &folder) const { return items.size() == 1 && items.first().path == folder; }
    QString summary() const
    {
        QStringList paths;
        for (const R7KELDiskCacheItem &item : items)
            paths << item.path;
        return QStringLiteral("listed [%1]; said: %2; the folder holds %3 (the archive %4); left: %5")
            .arg(paths.join(", "), said.isEmpty() ? QStringLiteral("nothing") : said.join(" | "), listed(files),
                 opens ? "opens" : "does not open", listed(stray));
    }
};

} // namespace

class BrokenIndexTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cutOffRereadWithDamagedIndex_data();
    void cutOffRereadWithDamagedIndex();
    void cutOffImportWithDamagedIndex_data();
    void cutOffImportWithDamagedIndex();
    void importKilledAsItDropsItsBackups_data();
    void importKilledAsItDropsItsBackups();
};

void BrokenIndexTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
             "strace cannot trace here (ptrace refused?)");
}

void BrokenIndexTest::cutOffRereadWithDamagedIndex_data()
{
    QTest::addColumn<QString>("killedAt"); // the file of the folder whose first sync kills the re-read
    QTest::addColumn<bool>("withJournal"); // the index's journal is left as the kill left it, else removed
    QTest::addColumn<int>("next");
    const int reread = int(Next::Reread);
    const int rebuild = int(Next::Rebuild);
    // Killed at the archive's sync after its new entries, or at the commit
    // that follows. Until its first sync the index's journal lacks its
    // header, so SQLite never plays it back: the junk stays junk.
    QTest::newRow("killed at the archive's sync, its journal left; re-read next") << "cache" << true << reread;
    QTest::newRow("killed at the archive's sync, its journal left; index rebuild next") << "cache" << true << rebuild;
    QTest::newRow("killed at the archive's sync, no journal; re-read next") << "cache" << false << reread;
    QTest::newRow("killed at the commit (the journal's first sync); re-read next") << kJournal << true << reread;
    QTest::newRow("killed at the commit (the journal's first sync); index rebuild next") << kJournal << true << rebuild;
    // Later in the commit the journal is whole: SQLite plays it back over
    // the junk, which mends the pages it holds and leaves the rest malformed.
    QTest::newRow("killed at the commit (the index's sync, its journal whole); re-read next")
        << "documents.db" << true << reread;
}

void BrokenIndexTest::cutOffRereadWithDamagedIndex()
{
    QFETCH(QString, killedAt);
    QFETCH(bool, withJournal);
    QFETCH(int, next);

    // A known device, read once; the re-read finds it four documents further.
    Cache data;
    SimDevice sim;
    QVERIFY(sim.start(Front::Udp));
    const PhaseRun first
        = runPhase(data.phase2(itemFor(*sim.sim, Front::Udp, sim.volume, sim.builder->deviceType())).get(), true);
    QCOMPARE(first.result().status, 0);
    const QString folder = first.item.path;
    const QString root = data.cacheRoot();
    const QStringList before = indexedDocuments(folder);
    QCOMPARE(before, archiveDocuments(folder));
    sim.advance(4);
    const QString readout = testkit::buildProgram("readout_runner");
    const QStringList rereadArgs { data.dir.path(), writeItem(data.dir.filePath("item.json"), first.item), folder,
                                   QString::number(sim.volume) };

    const testkit::ProcessResult killed = syscalltrace::run(
        syscalltrace::killedAt("fsync,fdatasync", folder + "/" + killedAt, 1), readout, rereadArgs);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    const QStringList cutOff = filesIn(folder);
    QVERIFY2(cutOff.contains("writing") && cutOff.contains("cache.bak"), qPrintable(listed(cutOff)));
    QVERIFY(archiveOpens(folder));
    const QStringList appended = archiveDocuments(folder);
    QCOMPARE(appended.size(), before.size() + 4);
    QVERIFY(sideloadtest::writeFile(folder + "/documents.db", kJunk));
    if (!withJournal)
        QVERIFY(!QFileInfo::exists(folder + "/" + kJournal) || QFile::remove(folder + "/" + kJournal));

    const Start start = Start::of(data.dir.path(), root, folder);
    const QStringList kept = archiveDocuments(folder);
    const QString later = laterStart(data.dir.path(), root, folder);
    qInfo("%s: the kill left %s; after the start: %s; %lld documents in the archive; a later start: %s",
          QTest::currentDataTag(), qPrintable(listed(cutOff)), qPrintable(start.summary()), qint64(kept.size()),
          qPrintable(later.isEmpty() ? "nothing" : later));

    // The next write.
    testkit::ProcessResult written;
    if (Next(next) == Next::Reread)
        written = testkit::runProcess(readout, rereadArgs);
    else
        written = testkit::runProcess(testkit::buildProgram("sideload_runner"), { data.dir.path(), "0", folder });
    const QStringList indexed = indexedDocuments(folder);
    const QStringList archived = archiveDocuments(folder);
    const QString check = integrity(folder);
    const QString device = Next(next) == Next::Reread ? checkFolder(folder, sim, true) : QString();
    const QStringList left = strayFiles(root);
    qInfo("%s: the next write ended with %d: %s; %lld documents listed, %lld in the archive; integrity: %s; left: %s",
          QTest::currentDataTag(), written.exitCode, qPrintable(outputOf(written)), qint64(indexed.size()),
          qint64(archived.size()), qPrintable(check), qPrintable(listed(left)));

    // The start settled the folder by the archive the re-read left.
    QVERIFY2(start.lists(folder), qPrintable(start.summary()));
    QCOMPARE(start.files, QStringList({ "cache", "device.json" }));
    QVERIFY(start.opens);
    QCOMPARE(start.stray, QStringList());
    QCOMPARE(kept, appended);
    QVERIFY2(start.said.filter(QRegularExpression("^Settling the cut-off readout in .* by its archive")).size() == 1
                 && start.said.filter(QRegularExpression("^The index in .* is damaged")).size() == 1,
             qPrintable(start.said.join('\n')));
    QCOMPARE(later, QString());

    // The next write makes the index of that archive: every document.
    QVERIFY2(written.exitCode == 0, qPrintable(outputOf(written)));
    QCOMPARE(check, QStringLiteral("ok"));
    QCOMPARE(indexed, archived);
    QCOMPARE(indexed, appended);
    QCOMPARE(device, QString());
    QCOMPARE(left, QStringList());
}

void BrokenIndexTest::cutOffImportWithDamagedIndex_data()
{
    QTest::addColumn<int>("next");
    QTest::newRow("import again next") << int(Next::Import);
    QTest::newRow("index rebuild next") << int(Next::Rebuild);
}

void BrokenIndexTest::cutOffImportWithDamagedIndex()
{
    QFETCH(int, next);

    // A known device of 30 documents; the import brings an export of 36.
    sideloadtest::DataFolder data;
    const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
    const testkit::DeviceBuilder exported(sideloadtest::volumeDevice(1, 36, testkit::MediumFiles::Medium));
    const QString folder = data.addDevice(known, true);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const QString zip = data.source("export.zip");
    QVERIFY(QDir().mkpath(data.source(QString())) && exported.writeExportZip(zip));
    const QString sideload = testkit::buildProgram("sideload_runner");
    const QStringList importArgs { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(exported)) };
    const QString digest = sideloadtest::folderDigest(folder);
    const QStringList before = indexedDocuments(folder);
    QCOMPARE(before.size(), 30);
    QCOMPARE(before, archiveDocuments(folder));

    // Killed as it renames its copy of the archive into place: the folder's
    // three files are all backups now, and the junk lies where its new index
    // would have been made.
    const testkit::ProcessResult killed = syscalltrace::run(
        syscalltrace::killedAt("rename,renameat,renameat2", folder + "/cache.part", 1), sideload, importArgs);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    const QStringList cutOff = filesIn(folder);
    QVERIFY2(cutOff.contains("cache.part") && cutOff.contains("writing"), qPrintable(listed(cutOff)));
    QVERIFY(sideloadtest::writeFile(folder + "/documents.db", kJunk));

    const Start start = Start::of(data.dir.path(), root, folder);
    const QString afterStart = sideloadtest::folderDigest(folder);
    const QStringList listedAfterStart = indexedDocuments(folder);
    const QString later = laterStart(data.dir.path(), root, folder);
    qInfo("%s: the kill left %s; after the start: %s; the three files %s, %lld documents listed; a later start: %s",
          QTest::currentDataTag(), qPrintable(listed(cutOff)), qPrintable(start.summary()),
          afterStart == digest ? "as before" : "changed", qint64(listedAfterStart.size()),
          qPrintable(later.isEmpty() ? "nothing" : later));

    testkit::ProcessResult written;
    if (Next(next) == Next::Import)
        written = testkit::runProcess(sideload, importArgs);
    else
        written = testkit::runProcess(sideload, { data.dir.path(), "0", folder });
    const QStringList indexed = indexedDocuments(folder);
    const QStringList archived = archiveDocuments(folder);
    const QString check = integrity(folder);
    const QStringList left = strayFiles(root);
    const QStringList folders = data.deviceFolders();
    qInfo("%s: the next write ended with %d: %s; %lld documents listed, %lld in the archive; integrity: %s; left: %s; "
          "device folders: %s",
          QTest::currentDataTag(), written.exitCode, qPrintable(outputOf(written)), qint64(indexed.size()),
          qint64(archived.size()), qPrintable(check), qPrintable(listed(left)), qPrintable(listed(folders)));

    // The start undid the import: the device as it was, byte for byte.
    QVERIFY2(start.lists(folder), qPrintable(start.summary()));
    QCOMPARE(afterStart, digest);
    QCOMPARE(listedAfterStart, before);
    QCOMPARE(start.stray, QStringList());
    QVERIFY2(start.said.filter(QRegularExpression("^Undoing the cut-off archive import in ")).size() == 1,
             qPrintable(start.said.join('\n')));
    QCOMPARE(later, QString());

    QVERIFY2(written.exitCode == 0, qPrintable(outputOf(written)));
    QCOMPARE(check, QStringLiteral("ok"));
    QCOMPARE(indexed, archived);
    QCOMPARE(indexed.size(), Next(next) == Next::Import ? 36 : 30);
    QCOMPARE(left, QStringList());
    // Written where the device is, not into a second folder of its own.
    QCOMPARE(folders, QStringList { QFileInfo(folder).fileName() });
}

void BrokenIndexTest::importKilledAsItDropsItsBackups_data()
{
    QTest::addColumn<QString>("calls"); // the calls of which one kills the import
    QTest::addColumn<QString>("file"); // the file they name
    QTest::addColumn<int>("nth"); // which of them (from 1)
    QTest::addColumn<bool>("refused"); // an export with a damaged entry: its own restore runs
    QTest::addColumn<bool>("kept"); // the start keeps what the import left, else undoes it
    const QString unlink = "unlink,unlinkat";
    const QString rename = "rename,renameat,renameat2";
    // After its commit the import drops its backups in this order, then its
    // mark. A refused one puts the archive back, then the description, then
    // the index (the first rename from each backup: strace's path filter
    // takes a rename by the path it renames).
    QTest::newRow("killed as it removes device.json.bak") << unlink << "device.json.bak" << 1 << false << false;
    QTest::newRow("killed as it removes cache.bak") << unlink << "cache.bak" << 1 << false << true;
    QTest::newRow("killed as it removes documents.db.bak") << unlink << "documents.db.bak" << 1 << false << true;
    QTest::newRow("killed as it removes its mark") << unlink << "writing" << 1 << false << true;
    QTest::newRow("refused, killed as it puts cache.bak back") << rename << "cache.bak" << 1 << true << false;
    QTest::newRow("refused, killed as it puts device.json.bak back")
        << rename << "device.json.bak" << 1 << true << false;
    QTest::newRow("refused, killed as it puts documents.db.bak back")
        << rename << "documents.db.bak" << 1 << true << true;
}

void BrokenIndexTest::importKilledAsItDropsItsBackups()
{
    QFETCH(QString, calls);
    QFETCH(QString, file);
    QFETCH(int, nth);
    QFETCH(bool, refused);
    QFETCH(bool, kept);

    // A known device of 30 documents; the import brings an export of 36.
    const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
    const testkit::DeviceBuilder exported(sideloadtest::volumeDevice(1, 36, testkit::MediumFiles::Medium));
    const QString sideload = testkit::buildProgram("sideload_runner");
    const auto prepare = [&](sideloadtest::DataFolder &data, QStringList *args) {
        const QString folder = data.addDevice(known, true);
        const QString zip = data.source("export.zip");
        if (folder.isEmpty() || !QDir().mkpath(data.source(QString())) || !exported.writeExportZip(zip))
            return QString();
        if (refused && !sideloadtest::damageInPlace(zip, sideloadtest::zipEntries(zip).filter("/EJ0/DOC/").at(5)))
            return QString();
        // Named anew, so that its description differs from the device's.
        R7KELDiskCacheItem item = itemOf(exported);
        item.name = QStringLiteral("Po imporcie");
        *args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), item) };
        return folder;
    };
    // The description a whole import writes beside that archive (a refused
    // one writes it before it reads the archive: it is stopped as it begins
    // to put the old files back).
    sideloadtest::DataFolder whole;
    QStringList wholeArgs;
    const QString wholeFolder = prepare(whole, &wholeArgs);
    QVERIFY(!wholeFolder.isEmpty());
    const testkit::ProcessResult imported = syscalltrace::run(
        syscalltrace::killedAt("rename,renameat,renameat2", wholeFolder + "/cache.bak", 1), sideload, wholeArgs);
    QVERIFY2(imported.exitCode == (refused ? -1 : 0), qPrintable(outputOf(imported)));
    const QByteArray newArchive = fileSha256(wholeFolder + "/cache");
    const QByteArray newDescription = fileSha256(wholeFolder + "/device.json");
    QCOMPARE(newArchive, fileSha256(wholeArgs.at(2)));

    sideloadtest::DataFolder data;
    QStringList args;
    const QString folder = prepare(data, &args);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const QByteArray oldArchive = fileSha256(folder + "/cache");
    const QByteArray oldDescription = fileSha256(folder + "/device.json");
    QCOMPARE(indexedDocuments(folder).size(), 30);
    QVERIFY(oldArchive != newArchive);
    QVERIFY(oldDescription != newDescription);

    const testkit::ProcessResult killed
        = syscalltrace::run(syscalltrace::killedAt(calls, folder + "/" + file, nth), sideload, args);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    const QStringList cutOff = filesIn(folder);
    QVERIFY2(cutOff.contains("writing") && cutOff.contains(file), qPrintable(listed(cutOff)));
    QVERIFY(sideloadtest::writeFile(folder + "/documents.db", kJunk));

    const Start start = Start::of(data.dir.path(), root, folder);
    const QByteArray archive = fileSha256(folder + "/cache");
    const QByteArray description = fileSha256(folder + "/device.json");
    const bool indexLeft = QFileInfo::exists(folder + "/documents.db");
    const QStringList listedAfterStart = indexLeft ? indexedDocuments(folder) : QStringList();
    const QStringList inArchive = archiveDocuments(folder);
    const QString later = laterStart(data.dir.path(), root, folder);
    // Where the start left no index, the rebuild that opening the device offers.
    testkit::ProcessResult rebuilt;
    if (!indexLeft)
        rebuilt = testkit::runProcess(sideload, { data.dir.path(), "0", folder });
    const QStringList indexed = indexedDocuments(folder);
    const QString check = integrity(folder);
    const auto pair = [&](const QByteArray &a, const QByteArray &d) {
        return QStringLiteral("the archive %1, the description %2")
            .arg(a == oldArchive      ? "from before"
                    : a == newArchive ? "imported"
                                      : "other",
                d == oldDescription       ? "from before"
                    : d == newDescription ? "imported"
                                          : "other");
    };
    qInfo("%s: the kill left %s; after the start: %s; %s; %lld documents listed%s, %lld in the archive; a later "
          "start: %s; then %lld listed (integrity %s)",
        QTest::currentDataTag(), qPrintable(listed(cutOff)), qPrintable(start.summary()),
        qPrintable(pair(archive, description)), qint64(listedAfterStart.size()),
        indexLeft ? "" : " (no index: rebuilt)", qint64(inArchive.size()),
        qPrintable(later.isEmpty() ? "nothing" : later), qint64(indexed.size()), qPrintable(check));

    QVERIFY2(start.lists(folder), qPrintable(start.summary()));
    QCOMPARE(start.stray, QStringList());
    QCOMPARE(later, QString());
    QVERIFY2(start.said
                 .filter(QRegularExpression(kept ? "^Settling the cut-off archive import in .* by its archive"
                                                 : "^Undoing the cut-off archive import in "))
                 .size()
            == 1,
        qPrintable(start.said.join('\n')));
    // The archive and the description are a pair: the old one, or the import's.
    const bool imports = kept && !refused;
    QCOMPARE(
        pair(archive, description), pair(imports ? newArchive : oldArchive, imports ? newDescription : oldDescription));
    // The index, where the start left one, lists exactly what the archive holds.
    if (indexLeft)
        QCOMPARE(listedAfterStart, inArchive);
    if (!indexLeft)
        QVERIFY2(rebuilt.exitCode == 0, qPrintable(outputOf(rebuilt)));
    QCOMPARE(check, QStringLiteral("ok"));
    QCOMPARE(indexed, inArchive);
    QCOMPARE(indexed.size(), imports ? 36 : 30);
    QCOMPARE(strayFiles(root), QStringList());
}

QTEST_GUILESS_MAIN(BrokenIndexTest)
#include "tst_brokenindex.moc"

// The order in which each writer of a device folder writes, syncs, renames
// and removes, seen by strace from outside a helper process that runs it: a
// readout of a new device, a re-read whose copy fetched again is compacted,
// an import over a known device and of a new one, a folder load over a known
// device and an index rebuild. Each keeps the writer protocol of
// R7KELDiskCache.h (the rules of SyscallTrace.h), and each row names the
// steps it must show in that order.
//
// Then each writer killed at one of its calls and the program started again:
// the folder holds what it held before the write or what the write made, the
// index lists exactly the journal documents of the archive, nothing is left
// over, and a device read again lists every document.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"
#include "LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Writer { NewReadout, Reread, RereadCompacted, ImportKnown, ImportNew, FolderLoadKnown, IndexRebuild };

bool isReadout(Writer w)
{
    return w == Writer::NewReadout || w == Writer::Reread || w == Writer::RereadCompacted;
}

// A data folder set up for one writer, and the helper program's command that
// runs it.
struct WriterRun
{
    Cache data;
    std::unique_ptr<SimDevice> sim;
    std::unique_ptr<testkit::DeviceBuilder> device;
    R7KELDiskCacheItem item; // a readout's: what the dialog hands phase 2
    QString folder; // known before the run; else the one it made
    QString program;
    QStringList args;

    // A re-read finds the device four documents further, and the compacted
    // one also a cached copy that no longer reads back.
    bool setUp(Writer w)
    {
        if (isReadout(w)) {
            sim = std::make_unique<SimDevice>();
            if (!sim->start(Front::Udp))
                return false;
            item = itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType());
            if (w != Writer::NewReadout) {
                const PhaseRun first = runPhase(data.phase2(item).get(), true);
                if (first.result().status != 0)
                    return false;
                item = first.item;
                folder = item.path;
                if (w == Writer::RereadCompacted
                    && !damageInPlace(folder + "/cache", QString::number(sim->volume) + "/" + sim->documents().at(3)))
                    return false;
                sim->advance(4);
            }
            program = testkit::buildProgram("readout_runner");
            args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), item),
                                 folder.isEmpty() ? "-" : folder, QString::number(sim->volume) };
            return true;
        }
        // The sideloader's requests, run by sideload_runner.
        device = std::make_unique<testkit::DeviceBuilder>(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
        if (w != Writer::ImportNew) {
            folder = data.addDevice(*device, true);
            if (folder.isEmpty())
                return false;
        }
        program = testkit::buildProgram("sideload_runner");
        if (w == Writer::ImportKnown || w == Writer::ImportNew) {
            const QString zip = data.source("export.zip");
            if (!QDir().mkpath(data.source(QString())) || !device->writeExportZip(zip))
                return false;
            args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(*device)) };
        } else if (w == Writer::FolderLoadKnown) {
            // Every file of the volume again with a newer time: each is
            // written anew, and the old copies make up half the archive.
            const QString source = data.source("vol1");
            if (!device->writeTree(source, testkit::VolumeFolder(1)))
                return false;
            const QDateTime later = QDateTime::currentDateTime().addDays(1);
            for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                QFile file(it.next());
                if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(later, QFileDevice::FileModificationTime))
                    return false;
            }
            // A file of the folder names it.
            args = QStringList { data.dir.path(), "2", source + "/MEDIUM.DAT" };
        } else {
            args = QStringList { data.dir.path(), "0", folder };
        }
        return true;
    }
};

} // namespace

class WriterOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void protocolKept_data();
    void protocolKept();
    void killedAndStartedAgain_data();
    void killedAndStartedAgain();
    void rebuildKeepsTheIndexItCannotPutBack();
};

void WriterOrderTest::protocolKept_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QStringList>("steps");
    // Made by a copy synced before its rename, and on the disk (the folder
    // synced) before the archive changes.
    const QStringList backup { "write cache.bak.part", "sync cache.bak.part", "rename cache.bak.part cache.bak",
                               "sync ." };
    // The description through QSaveFile's temporary.
    const QStringList describe { "write device.json.~", "sync device.json.~", "rename device.json.~ device.json",
                                 "sync ." };
    // Closed and synced, then its live entries copied, synced, renamed over it.
    const QStringList compacted { "write cache", "sync cache", "write cache.compact.part", "sync cache.compact.part",
                                  "rename cache.compact.part cache", "sync .", "sync documents.db" };
    QTest::newRow("readout of a new device")
        << int(Writer::NewReadout)
        << (QStringList { "sync ..", "write cache", "sync cache", "sync documents.db" } + describe);
    QTest::newRow("re-read, a copy fetched again and the archive compacted")
        << int(Writer::RereadCompacted)
        << (backup + compacted + describe + QStringList { "remove cache.bak" });
    QTest::newRow("import over a known device")
        << int(Writer::ImportKnown)
        << (QStringList { "rename device.json device.json.bak", "sync .", "rename cache cache.bak", "sync .",
                          "rename documents.db documents.db.bak", "sync .", "write cache.part", "sync cache.part",
                          "rename cache.part cache", "sync ." }
            + describe + QStringList { "sync documents.db" } + describe
            + QStringList { "remove device.json.bak", "remove cache.bak", "remove documents.db.bak" });
    QTest::newRow("import of a new device")
        << int(Writer::ImportNew)
        << (QStringList { "sync ..", "write cache.part", "sync cache.part", "rename cache.part cache", "sync ." }
            + describe + QStringList { "sync documents.db" } + describe);
    QTest::newRow("folder load over a known device, the archive compacted")
        << int(Writer::FolderLoadKnown)
        << (backup + compacted + describe + QStringList { "remove cache.bak" });
    QTest::newRow("index rebuild")
        << int(Writer::IndexRebuild)
        << (QStringList { "rename documents.db documents.db.bak", "sync .", "sync documents.db" } + describe
            + QStringList { "remove documents.db.bak" });
}

void WriterOrderTest::protocolKept()
{
    QFETCH(int, writer);
    QFETCH(QStringList, steps);
    const Writer w = Writer(writer);
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
             "strace cannot trace here (ptrace refused?)");
    WriterRun run;
    QVERIFY(run.setUp(w));
    const QString log = run.data.dir.filePath("trace.log");
    const testkit::ProcessResult r = syscalltrace::run(syscalltrace::recordingInto(log), run.program, run.args);
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    QString folder = run.folder;
    if (folder.isEmpty()) {
        run.data.cache.query();
        folder = run.data.onlyDevice();
        QVERIFY(!folder.isEmpty());
    }
    const QVector<syscalltrace::Event> events = syscalltrace::read(log, run.data.cacheRoot());
    const QStringList shown = syscalltrace::steps(events, folder);
    const QStringList broken = syscalltrace::violations(events);
    QVERIFY2(broken.isEmpty() && syscalltrace::inOrder(shown, steps),
             qPrintable("Broken:\n" + broken.join('\n') + "\n\nSteps:\n" + shown.join('\n')));
    QCOMPARE(strayFiles(run.data.cacheRoot()), QStringList());
}

void WriterOrderTest::killedAndStartedAgain_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("calls"); // strace's set
    QTest::addColumn<QString>("file"); // in the device folder; a pattern of the name when nth is 0
    // Of those calls on that file; 0: the first call on a name that matches,
    // found in a recorded run of the same set-up (a name or a folder not
    // known before the run).
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("recovery"); // how the start's log line begins
    const QString sync = "fsync,fdatasync";
    const QString rename = "rename,renameat,renameat2";
    const QString temporary = "device\\.json\\.\\w{6}";
    const QString undoReadout = "Undoing the cut-off readout in ";
    const QString undoImport = "Undoing the cut-off archive import in ";
    QTest::newRow("re-read, at the archive's sync after its new entries")
        << int(Writer::Reread) << sync << "cache" << 1 << undoReadout;
    QTest::newRow("re-read, at the first sync of the index's journal (the commit)")
        << int(Writer::Reread) << sync << "documents.db-journal" << 1 << undoReadout;
    QTest::newRow("re-read, at the rename of the compacted copy over the archive")
        << int(Writer::RereadCompacted) << rename << "cache.compact.part" << 1 << undoReadout;
    QTest::newRow("re-read, at the rename of the description (after the commit)")
        << int(Writer::Reread) << "rename" << temporary << 0 << "Finishing the cut-off readout in ";
    QTest::newRow("import over a known device, at the first sync of the new index's journal")
        << int(Writer::ImportKnown) << sync << "documents.db-journal" << 1 << undoImport;
    QTest::newRow("import over a known device, at the rename of the copied archive")
        << int(Writer::ImportKnown) << rename << "cache.part" << 1 << undoImport;
    QTest::newRow("import over a known device, at the rename of the description (after the commit)")
        << int(Writer::ImportKnown) << "rename" << temporary << 0 << "Finishing the cut-off archive import in ";
    QTest::newRow("index rebuild, at the first sync of the new index's journal")
        << int(Writer::IndexRebuild) << sync << "documents.db-journal" << 1
        << "Undoing the cut-off index rebuild in ";
    QTest::newRow("folder load over a known device, at the archive's sync")
        << int(Writer::FolderLoadKnown) << sync << "cache" << 1 << "Undoing the cut-off folder load in ";
    const QString undoNewReadout = "Undoing the cut-off readout of a new device in ";
    QTest::newRow("readout of a new device, at the first write of its archive")
        << int(Writer::NewReadout) << "pwrite64" << "cache" << 0 << undoNewReadout;
    QTest::newRow("readout of a new device, at the archive's first sync")
        << int(Writer::NewReadout) << "fdatasync" << "cache" << 0 << undoNewReadout;
    QTest::newRow("import of a new device, at the rename of the copied archive")
        << int(Writer::ImportNew) << "rename" << "cache\\.part" << 0
        << "Undoing the cut-off archive import of a new device in ";
}

void WriterOrderTest::killedAndStartedAgain()
{
    QFETCH(int, writer);
    QFETCH(QString, calls);
    QFETCH(QString, file);
    QFETCH(int, nth);
    QFETCH(QString, recovery);
    const Writer w = Writer(writer);
    QStringList strace;
    if (nth == 0) {
        WriterRun recorded;
        QVERIFY(recorded.setUp(w));
        const QString log = recorded.data.dir.filePath("trace.log");
        const testkit::ProcessResult r = syscalltrace::run(syscalltrace::recordingInto(log), recorded.program,
                                                           recorded.args);
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        const QRegularExpression name(QRegularExpression::anchoredPattern(file));
        const QString root = recorded.data.cacheRoot();
        const int at = syscalltrace::ordinalOf(log, calls, [&](const QString &path) {
            return path.startsWith(root + "/") && name.match(path.section('/', -1)).hasMatch();
        });
        QVERIFY(at > 0);
        strace = syscalltrace::killedAtCall(calls, at);
    }
    WriterRun run;
    QVERIFY(run.setUp(w));
    const QString root = run.data.cacheRoot();
    if (nth > 0)
        strace = syscalltrace::killedAt(calls, run.folder + "/" + file, nth);
    const testkit::ProcessResult killed = syscalltrace::run(strace, run.program, run.args);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + QString::fromUtf8(killed.out + killed.err)));

    // Started again.
    testkit::LogCapture log(4);
    R7KELDiskCache cache;
    cache.setDataPath(run.data.dir.path());
    const QList<R7KELDiskCacheItem> items = cache.query();
    const QStringList stray = strayFiles(root);
    const QString folder = items.isEmpty() ? QString() : items.first().path;
    const QStringList listed = folder.isEmpty() ? QStringList() : indexedDocuments(folder);
    // What was cut off, the documents listed afterwards and what was left.
    qInfo("%s: %lld documents listed after the start, left: %s", QTest::currentDataTag(), qint64(listed.size()),
          qPrintable(stray.isEmpty() ? QStringLiteral("nothing") : stray.join(", ")));
    QCOMPARE(stray, QStringList());
    // A new device cut off before its description is no device.
    QCOMPARE(items.size(), run.folder.isEmpty() ? 0 : 1);
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), items.size());
    if (!folder.isEmpty())
        QCOMPARE(listed, archiveDocuments(folder));
    // The log names the writer and what became of its write.
    const QStringList said = log.messages().filter(QRegularExpression("^(Undoing|Finishing) "));
    QVERIFY2(said.size() == 1 && said.first().startsWith(recovery), qPrintable(said.join('\n')));
    if (!isReadout(w))
        return;

    // Read again: every document of the device, each indexed.
    R7KELDiskCacheItem again = items.isEmpty() ? run.item : items.first();
    if (items.isEmpty())
        again.path.clear();
    again.volid = run.sim->volume;
    again.proto = run.item.proto;
    again.ip = run.item.ip;
    again.port = run.item.port;
    const PhaseRun reread = runPhase(run.data.phase2(again).get(), true);
    QCOMPARE(reread.result().status, 0);
    QCOMPARE(checkFolder(reread.item.path, *run.sim, true), QString());
    const QStringList all = indexedDocuments(reread.item.path);
    QCOMPARE(all, archiveDocuments(reread.item.path));
    qInfo("%s: %lld documents listed after a re-read", QTest::currentDataTag(), qint64(all.size()));
    QCOMPARE(strayFiles(root), QStringList());
}

// A rebuild whose backup of the index is not on the disk (the folder's sync
// fails) puts the index back; when that rename fails too, the backup is the
// only index there is: it stays, and the next start puts it back.
void WriterOrderTest::rebuildKeepsTheIndexItCannotPutBack()
{
    WriterRun run;
    QVERIFY(run.setUp(Writer::IndexRebuild));
    const QStringList before = indexedDocuments(run.folder);
    QCOMPARE(before.size(), 30);
    // The folder's first sync is the write mark's, its second the backup's.
    const QStringList strace { "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,rename", "-e",
                               "inject=fsync:error=EIO:when=2", "-e", "inject=rename:error=EIO:when=1", "-P",
                               run.folder, "-P", run.folder + "/documents.db.bak" };
    const testkit::ProcessResult r = syscalltrace::run(strace, run.program, run.args);
    QVERIFY2(r.out.contains("Nie można usunąć starej bazy danych"), (r.out + r.err).constData());
    QVERIFY(QFileInfo::exists(run.folder + "/documents.db.bak"));

    R7KELDiskCache cache;
    cache.setDataPath(run.data.dir.path());
    QCOMPARE(cache.query().size(), 1);
    QCOMPARE(indexedDocuments(run.folder), before);
    QCOMPARE(strayFiles(run.data.cacheRoot()), QStringList());
}

QTEST_GUILESS_MAIN(WriterOrderTest)
#include "tst_writerorder.moc"

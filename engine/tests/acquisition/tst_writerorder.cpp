// The order in which each writer of a device folder writes, syncs, renames
// and removes, seen by strace from outside a helper process that runs it: a
// readout of a new device, a re-read whose copy fetched again is compacted,
// an import over a known device and of a new one, a folder load over a known
// device and an index rebuild. Each keeps the writer protocol of
// R7KELDiskCache.h (the rules of SyscallTrace.h), and each row names the
// steps it must show in that order.
#include "ReadoutRig.h"
#include "SyscallTrace.h"

#include "Files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace readouttest;

namespace {

enum class Writer { NewReadout, Reread, ImportKnown, ImportNew, FolderLoadKnown, IndexRebuild };

// "ITEM.json" of the helper programs.
QString writeItem(const QString &path, const R7KELDiskCacheItem &item)
{
    QJsonObject object;
    item.toJson(object);
    return sideloadtest::writeFile(path, QJsonDocument(object).toJson()) ? path : QString();
}

R7KELDiskCacheItem itemOf(const testkit::DeviceBuilder &device)
{
    R7KELDiskCacheItem item;
    item.fromJson(QJsonDocument::fromJson(device.deviceJson()).object());
    return item;
}

} // namespace

class WriterOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void protocolKept_data();
    void protocolKept();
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
        << int(Writer::Reread)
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
    Cache data;
    const QString log = data.dir.filePath("trace.log");
    QString program;
    QStringList args;
    QString folder; // known before the run, else the one it made

    // The readouts: a device on the loopback simulator, read by readout_runner.
    const bool readout = w == Writer::NewReadout || w == Writer::Reread;
    std::unique_ptr<SimDevice> sim;
    if (readout) {
        sim = std::make_unique<SimDevice>();
        QVERIFY(sim->start(Front::Udp));
        R7KELDiskCacheItem item = itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType());
        if (w == Writer::Reread) {
            const PhaseRun first = runPhase(data.phase2(item).get(), true);
            QCOMPARE(first.result().status, 0);
            item = first.item;
            folder = item.path;
            QVERIFY(damageInPlace(folder + "/cache", QString::number(sim->volume) + "/" + sim->documents().at(3)));
        }
        program = testkit::buildProgram("readout_runner");
        args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), item),
                             folder.isEmpty() ? "-" : folder, QString::number(sim->volume) };
    } else {
        // The sideloader's requests, run by sideload_runner.
        const testkit::DeviceBuilder device(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
        if (w != Writer::ImportNew) {
            folder = data.addDevice(device, true);
            QVERIFY(!folder.isEmpty());
        }
        program = testkit::buildProgram("sideload_runner");
        if (w == Writer::ImportKnown || w == Writer::ImportNew) {
            const QString zip = data.source("export.zip");
            QVERIFY(QDir().mkpath(data.source(QString())));
            QVERIFY(device.writeExportZip(zip));
            args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(device)) };
        } else if (w == Writer::FolderLoadKnown) {
            // Every file of the volume again with a newer time: each is
            // written anew, and the old copies make up half the archive.
            const QString source = data.source("vol1");
            QVERIFY(device.writeTree(source, testkit::VolumeFolder(1)));
            const QDateTime later = QDateTime::currentDateTime().addDays(1);
            for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(later, QFileDevice::FileModificationTime));
            }
            // A file of the folder names it.
            args = QStringList { data.dir.path(), "2", source + "/MEDIUM.DAT" };
        } else {
            args = QStringList { data.dir.path(), "0", folder };
        }
    }

    const testkit::ProcessResult r = syscalltrace::run(syscalltrace::recordingInto(log), program, args);
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    if (folder.isEmpty()) {
        data.cache.query();
        folder = data.onlyDevice();
        QVERIFY(!folder.isEmpty());
    }
    const QVector<syscalltrace::Event> events = syscalltrace::read(log, data.cacheRoot());
    const QStringList shown = syscalltrace::steps(events, folder);
    const QStringList broken = syscalltrace::violations(events);
    QVERIFY2(broken.isEmpty() && syscalltrace::inOrder(shown, steps),
             qPrintable("Broken:\n" + broken.join('\n') + "\n\nSteps:\n" + shown.join('\n')));
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

QTEST_GUILESS_MAIN(WriterOrderTest)
#include "tst_writerorder.moc"

// Phase 2 of the readout against the loopback device: a first readout into a
// new folder and a re-read of a known device over all three transports, the
// same-file rule, the lists it builds, and what the folder holds afterwards.
#include "ReadoutRig.h"

#include "LogCapture.h"

#include <R7ProtMem.h>

#include <QtTest>

#include <cmath>

using namespace readouttest;

namespace {
constexpr quint8 kGetFile = 0x42;
constexpr quint8 kDirListing = 0x41;

// The device path of the n-th document of the served volume.
QString servedDocument(const SimDevice &device, int n)
{
    QStringList paths;
    for (const testkit::BuiltDocument &doc : device.builder->documents()) {
        if (doc.volume == device.volume)
            paths << doc.entry.section('/', 1);
    }
    return paths.value(n);
}
}

class ReadoutPhase2Test : public QObject
{
    Q_OBJECT
private slots:
    void firstAndSecondReadout_data();
    void firstAndSecondReadout();
    void changedFilesOnly();
    void journalFailureKeepsData_data();
    void journalFailureKeepsData();
};

void ReadoutPhase2Test::firstAndSecondReadout_data()
{
    QTest::addColumn<int>("front");
    QTest::newRow("udp") << int(Front::Udp);
    QTest::newRow("cash frames") << int(Front::TcpCash);
    QTest::newRow("printer frames") << int(Front::TcpPrinter);
}

void ReadoutPhase2Test::firstAndSecondReadout()
{
    QFETCH(int, front);
    SimDevice device;
    QVERIFY(device.start(Front(front)));
    Cache data;
    const int type = device.builder->deviceType();

    auto first = data.phase2(itemFor(*device.sim, Front(front), device.volume, type));
    const PhaseRun run = runPhase(first.get(), true);
    QCOMPARE(run.results.size(), 1);
    QCOMPARE(run.result().status, 0);
    QCOMPARE(run.result().message, QString());
    const QString folder = run.item.path;
    QVERIFY(folder.startsWith(data.cacheRoot() + "/"));
    QVERIFY(!QFileInfo(folder).fileName().contains('{'));
    QCOMPARE(checkFolder(folder, device, true), QString());
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
    QCOMPARE(run.parts.size(), 2);
    QCOMPARE(run.parts[0], qMakePair(2, QString("Odczytuję pamięć fiskalną...")));
    QCOMPARE(run.parts[1], qMakePair(3, QString("Odczytuję pamięć chronioną...")));
    QCOMPARE(run.progress.last().first, 100.0);
    // Firmware is never asked for.
    QCOMPARE(device.sim->requestsFor("EJ0/FIRMWARE.DAT") + device.sim->requestsFor("FMEM/firmware.old"), quint64(0));
    const QList<R7KELDiskCacheItem> listed = data.cache.query();
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().fm);
    QVERIFY(listed.first().pm);

    // Unchanged device, odd-second times: nothing is fetched again, the
    // archive is not rewritten.
    const QString before = folderDigest(folder);
    device.sim->resetCounters();
    auto second = data.phase2(listed.first());
    second->setItem([&] { R7KELDiskCacheItem i = listed.first(); i.volid = device.volume; i.proto = run.item.proto;
                          i.ip = run.item.ip; i.port = run.item.port; return i; }());
    const PhaseRun again = runPhase(second.get(), true);
    QCOMPARE(again.result().status, 0);
    QCOMPARE(device.sim->requests(kGetFile), quint64(0));
    QVERIFY(device.sim->requests(kDirListing) > 0);
    QCOMPARE(checkFolder(folder, device, true), QString());
    const QString after = folderDigest(folder);
    QCOMPARE(after.section('\n', 1, 1), before.section('\n', 1, 1)); // cache
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

void ReadoutPhase2Test::changedFilesOnly()
{
    SimDevice device;
    QVERIFY(device.start(Front::Udp));
    Cache data;
    const int type = device.builder->deviceType();
    const PhaseRun first = runPhase(data.phase2(itemFor(*device.sim, Front::Udp, device.volume, type)).get(), true);
    QCOMPARE(first.result().status, 0);

    // RECIDX.DAT with another time only (skipped), its ".SIG" with another
    // time, a journal file with another time, RECDATA.DAT longer, one new
    // document.
    testkit::SimTree tree = device.tree();
    const QString recidx = "FMEM/RECIDX.DAT";
    tree.setMtime(recidx, tree.node(recidx)->mtime + 2);
    tree.setMtime(recidx + ".SIG", tree.node(recidx + ".SIG")->mtime + 2);
    tree.setMtime("EJ0/TRAVEK.DAT", tree.node("EJ0/TRAVEK.DAT")->mtime + 1);
    tree.addFile("FMEM/RECDATA.DAT", tree.file("FMEM/RECDATA.DAT") + QByteArray(16, 'x'), 1700000001);
    const QString newDoc = "EJ0/DOC/0/00/00/00009999.BIN";
    tree.addFile(newDoc, tree.file(servedDocument(device, 2)), 1700000003);
    device.sim->setTree(tree);
    device.sim->resetCounters();

    R7KELDiskCacheItem item = first.item;
    testkit::LogCapture log;
    const PhaseRun again = runPhase(data.phase2(item).get(), true);
    QCOMPARE(again.result().status, 0);
    QStringList fetched;
    for (const testkit::SimRequest &r : device.sim->received()) {
        if (r.command == kGetFile && r.pos == 0 && !fetched.contains(r.path))
            fetched << r.path;
    }
    fetched.sort();
    QCOMPARE(fetched, QStringList({ newDoc, "EJ0/TRAVEK.DAT", "FMEM/RECDATA.DAT", "FMEM/RECIDX.DAT.SIG" }));
    QVERIFY(log.messages().contains("Skipped same file: FMEM/RECIDX.DAT"));
    QCOMPARE(sql(first.item.path, "SELECT count(*) FROM documents WHERE filepath = '1/" + newDoc + "'"), QString("1"));
    QCOMPARE(sql(first.item.path, "SELECT count(*) FROM documents WHERE filepath = '1/EJ0/TRAVEK.DAT'"), QString("0"));
}

void ReadoutPhase2Test::journalFailureKeepsData_data()
{
    firstAndSecondReadout_data();
}

void ReadoutPhase2Test::journalFailureKeepsData()
{
    QFETCH(int, front);
    SimDevice device;
    QVERIFY(device.start(Front(front)));
    Cache data;
    const QString broken = servedDocument(device, 6);
    QVERIFY(device.tree().node(broken));
    device.sim->addFault({ testkit::SimFault::ErrorReply, 1, kGetFile, broken, 0, 0 });
    const PhaseRun run = runPhase(
        data.phase2(itemFor(*device.sim, Front(front), device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(run.result().status, 5);
    QCOMPARE(run.result().message, "Błąd odczytu pliku: " + broken + ". Dane już odczytane zostaną zachowane.");
    const QString folder = run.item.path;
    QVERIFY(QFileInfo::exists(folder + "/device.json"));
    QCOMPARE(checkFolder(folder, device, false), QString());
    const QStringList entries = zipEntries(folder + "/cache");
    QVERIFY(entries.contains("1/" + servedDocument(device, 5)));
    QVERIFY(!entries.contains("1/" + broken));
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

QTEST_GUILESS_MAIN(ReadoutPhase2Test)
#include "tst_readoutphase2.moc"

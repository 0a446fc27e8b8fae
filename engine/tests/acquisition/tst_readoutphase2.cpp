// Phase 2 of the readout against the loopback device: a first readout into a
// new folder and a re-read of a known device over all three transports, the
// same-file rule (cached copies that no longer read back included), the lists
// it builds, and what the folder holds afterwards.
#include "ReadoutRig.h"
#include "VerifierRig.h"

#include "LogCapture.h"

#include <R7CacheArchive.h>
#include <R7CachedCopyCheck.h>
#include <R7ProtMem.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <cmath>

using namespace readouttest;

namespace {
// Command bytes as the simulator records them. A file longer than one block takes several requests
// with kGetFile, so counting the requests is not the same as counting files.
constexpr quint8 kGetFile = 0x42;
constexpr quint8 kDirListing = 0x41;

// The device path of the n-th document of the served volume.
QString servedDocument(const SimDevice &device, int n)
{
    // The first part of doc.entry is the volume number, which the device does not use in its own
    // paths: "1/EJ0/DOC/..." becomes "EJ0/DOC/...". n counts the documents of the served volume
    // alone, and one past the end gives an empty string, not an error.
    QStringList paths;
    for (const testkit::BuiltDocument &doc : device.builder->documents()) {
        if (doc.volume == device.volume)
            paths << doc.entry.section('/', 1);
    }
    return paths.value(n);
}

QStringList fetchedFiles(const testkit::DeviceSimulator &sim)
{
    // The request at position 0 marks the start of a transfer; the contains test drops a second
    // start after a retry. The list keeps the order of the first requests, which matters where it
    // is compared unsorted.
    QStringList fetched;
    for (const testkit::SimRequest &r : sim.received()) {
        if (r.command == kGetFile && r.pos == 0 && !fetched.contains(r.path))
            fetched << r.path;
    }
    return fetched;
}

// The step of the cached-copy check that fails as under a descriptor limit
// (a TestStep), or -1 for none.
std::atomic<int> g_refusedStep { -1 };

// Returning false makes the check treat the step as failed. The hook is a plain function pointer
// and can carry no state, so the chosen step comes from the global, which is atomic because the
// check works with several threads.
bool refuseStep(R7CachedCopyCheck::TestStep step)
{
    return int(step) != g_refusedStep.load();
}

// The check's test hook, set while it lives.
struct CopyCheckRefusal
{
    // The hook is global to the process, so the destructor has to take it out again, or later
    // tests would run with it. Copying is deleted because the end of a copy would remove the hook
    // while the first object still lives.
    CopyCheckRefusal() { R7CachedCopyCheck::setTestHook(&refuseStep); }
    ~CopyCheckRefusal() { R7CachedCopyCheck::setTestHook(nullptr); }
    CopyCheckRefusal(const CopyCheckRefusal &) = delete;
    CopyCheckRefusal &operator=(const CopyCheckRefusal &) = delete;
};

}

// The tests build their state anew: each one makes its own simulator and Cache, so they can run in
// any order or alone.
class ReadoutPhase2Test : public QObject
{
    Q_OBJECT
private slots:
    void firstAndSecondReadout_data();
    void firstAndSecondReadout();
    void changedFilesOnly_data();
    void changedFilesOnly();
    void unreadableCopiesFetchedAgain_data();
    void unreadableCopiesFetchedAgain();
    void journalFailureKeepsData_data();
    void journalFailureKeepsData();
    void fiscalMemoryList_data();
    void fiscalMemoryList();
    void progressThrottled_data();
    void progressThrottled();
    void listingRetries_data();
    void listingRetries();
    void hostileNamesAndDepth();
    void lowerCaseTree();
    void shortFileRetried();
    void noCacheFolder();
    void oversizeFileFails();
    void indexLackingArchiveDocumentsHeals();
};

void ReadoutPhase2Test::firstAndSecondReadout_data()
{
    QTest::addColumn<int>("front");
    QTest::newRow("udp") << int(Front::Udp);
    QTest::newRow("cash frames") << int(Front::TcpCash);
    QTest::newRow("printer frames") << int(Front::TcpPrinter);
}

// A complete first readout is checked against the device, then the same device is read again with
// nothing changed, once per transport.
void ReadoutPhase2Test::firstAndSecondReadout()
{
    QFETCH(int, front);
    SimDevice device;
    // One firmware file lies in each tree, one of them in lower case, so the requests counted
    // below cover both roots and both spellings.
    device.setFile("EJ0/FIRMWARE.DAT", "fw", 1709537401);
    device.setFile("FMEM/firmware.old", "old", 1709537403);
    device.reload();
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
    // checkFolder returns a description of what is wrong, so an empty string means that the folder
    // passed and a failure prints its reason.
    QCOMPARE(checkFolder(folder, device, true), QString());
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
    // The fiscal memory is read before the protected memory, and each announces itself once, with
    // its number and text.
    QCOMPARE(run.parts.size(), 2);
    QCOMPARE(run.parts[0], qMakePair(2, QString("Odczytuję pamięć fiskalną...")));
    QCOMPARE(run.parts[1], qMakePair(3, QString("Odczytuję pamięć chronioną...")));
    QCOMPARE(run.progress.last().first, 100.0);
    // Firmware is never asked for.
    QCOMPARE(device.sim->requestsFor("EJ0/FIRMWARE.DAT") + device.sim->requestsFor("FMEM/firmware.old"), quint64(0));
    // The list is asked for again from the cache, so the flags checked here are those stored by
    // the readout and not those of the worker's item.
    const QList<R7KELDiskCacheItem> listed = data.cache.query();
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().fm);
    QVERIFY(listed.first().pm);

    // Unchanged device, odd-second times: nothing is fetched again, the
    // archive is not rewritten.
    const QString before = folderDigest(folder);
    device.sim->resetCounters();
    // The item taken from the cache list is given the volume and the connection of the first run
    // before use. setItem puts the completed item in place of the one handed to phase2.
    auto second = data.phase2(listed.first());
    second->setItem([&] { R7KELDiskCacheItem i = listed.first(); i.volid = device.volume; i.proto = run.item.proto;
                          i.ip = run.item.ip; i.port = run.item.port; return i; }());
    const PhaseRun again = runPhase(second.get(), true);
    QCOMPARE(again.result().status, 0);
    // No file request together with at least one listing shows that the device was really scanned
    // and each file found unchanged, not that the run ended early.
    QCOMPARE(device.sim->requests(kGetFile), quint64(0));
    QVERIFY(device.sim->requests(kDirListing) > 0);
    QCOMPARE(checkFolder(folder, device, true), QString());
    const QString after = folderDigest(folder);
    // Just the digest line of the archive is compared; the other lines may differ after a second
    // readout.
    QCOMPARE(after.section('\n', 1, 1), before.section('\n', 1, 1)); // cache
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

// The cached-copy check only adds to the rule, and a re-read never passes
// over a check it could not make: when the check cannot open the archive or
// give a thread a handle of its own, the re-read says so, fetches nothing
// and leaves the folder as it was (a damaged copy would otherwise be skipped
// as the same file, and the archive taken for whole).
void ReadoutPhase2Test::changedFilesOnly_data()
{
    QTest::addColumn<int>("refused");
    QTest::newRow("copy check runs") << -1;
    QTest::newRow("copy check cannot open the archive") << int(R7CachedCopyCheck::TestStep::Open);
    QTest::newRow("copy check gets no handle for a thread") << int(R7CachedCopyCheck::TestStep::Reopen);
}

// The first readout fills the folder, then the device's tree is changed and read again. With the
// check working, exactly the changed files are fetched; with a step refused, the run stops with
// status 6 before it fetches anything.
void ReadoutPhase2Test::changedFilesOnly()
{
    QFETCH(int, refused);
    SimDevice device;
    QVERIFY(device.start(Front::Udp));
    Cache data;
    const int type = device.builder->deviceType();
    // The temporary worker lives until the end of the full expression, so it outlasts the call of
    // runPhase.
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
    // The added 16 bytes are what makes this one count as changed, since for fiscal memory data
    // the time is not looked at.
    tree.addFile("FMEM/RECDATA.DAT", tree.file("FMEM/RECDATA.DAT") + QByteArray(16, 'x'), 1700000001);
    const QString newDoc = "EJ0/DOC/0/00/00/00009999.BIN";
    // The new document reuses the bytes of an existing one, so its content can be parsed and
    // indexed, while its path is new.
    tree.addFile(newDoc, tree.file(servedDocument(device, 2)), 1700000003);
    device.sim->setTree(tree);
    // The counters are cleared after the first readout, so the requests examined below all belong
    // to the re-read.
    device.sim->resetCounters();

    R7KELDiskCacheItem item = first.item;
    // Taken before the re-read and compared as a whole in the refused rows, where no part of the
    // folder may change.
    const QString before = folderDigest(item.path);
    testkit::LogCapture log;
    // Set before the hook goes in, so the check sees the right step from its first call. The value
    // stays behind afterwards, which is harmless because each row sets it again.
    g_refusedStep = refused;
    // The lambda limits the hook to this one run: it is gone before the first comparison, which
    // may leave the function early.
    const PhaseRun again = [&] {
        const CopyCheckRefusal refusal;
        return runPhase(data.phase2(item).get(), true);
    }();
    const QString fallback = "Cached copies of " + item.path + "/cache cannot be checked";
    // The log line must be there when a step was refused and must be absent when the check ran.
    QCOMPARE(log.messages().contains(fallback), refused >= 0);
    if (refused >= 0) {
        QCOMPARE(again.result().status, 6);
        QCOMPARE(again.result().message,
            "Nie można sprawdzić kopii plików zapisanych w pamięci podręcznej (nie można uruchomić sprawdzania); "
            "dane pozostają bez zmian. Spróbuj ponownie. Plik: " + item.path + "/cache");
        QCOMPARE(fetchedFiles(*device.sim), QStringList());
        QCOMPARE(folderDigest(item.path), before);
        QCOMPARE(leftovers(data.cacheRoot()), QStringList());
        return;
    }
    QCOMPARE(again.result().status, 0);
    QStringList fetched;
    for (const testkit::SimRequest &r : device.sim->received()) {
        if (r.command == kGetFile && r.pos == 0 && !fetched.contains(r.path))
            fetched << r.path;
    }
    fetched.sort();
    // The expected list is in sorted order to match the sort above. RECIDX.DAT is missing from it
    // because only its time changed, whereas its signature is fetched for the time alone.
    QCOMPARE(fetched, QStringList({ newDoc, "EJ0/TRAVEK.DAT", "FMEM/RECDATA.DAT", "FMEM/RECIDX.DAT.SIG" }));
    QVERIFY(log.messages().contains("Skipped same file: FMEM/RECIDX.DAT"));
    // The leading "1/" is the volume number that archive and index put before journal paths.
    // TRAVEK.DAT was fetched as well, but it is no document and so has no row in the index.
    QCOMPARE(sql(first.item.path, "SELECT count(*) FROM documents WHERE filepath = '1/" + newDoc + "'"), QString("1"));
    QCOMPARE(sql(first.item.path, "SELECT count(*) FROM documents WHERE filepath = '1/EJ0/TRAVEK.DAT'"), QString("0"));
}

// A cached copy that no longer reads back, whatever damaged it, counts as
// changed: the re-read fetches it again (and only it), and afterwards every
// entry reads, the index holds every document once and the signatures
// verify. Over the import, the document lost to the damaged archive comes
// back from the device.
void ReadoutPhase2Test::unreadableCopiesFetchedAgain_data()
{
    QTest::addColumn<bool>("imported");
    QTest::newRow("damaged archive imported as a new device") << true;
    QTest::newRow("cache entry damaged on the disk after a readout") << false;
}

// Both rows end in the same state from different starts: either the import skips an entry with a
// bad checksum, so that archive and index lack it, or a finished folder is damaged behind the
// index's back, so that the row exists and the bytes do not read.
void ReadoutPhase2Test::unreadableCopiesFetchedAgain()
{
    QFETCH(bool, imported);
    SimDevice device;
    QVERIFY(device.start(Front::Udp));
    Cache data;
    const int type = device.builder->deviceType();
    // victim is the path as the device knows it and is used for requests; victimEntry has the
    // volume in front and is used for the archive and the index.
    const QString victim = servedDocument(device, 3);
    const QString victimEntry = QString::number(device.volume) + "/" + victim;
    R7KELDiskCacheItem item = itemFor(*device.sim, Front::Udp, device.volume, type);
    // Starts as the number of documents in the served volume; the import replaces it, since an
    // export holds all volumes.
    int documents = device.documents().size();
    if (imported) {
        // The named entry gets a checksum that does not match its data, so it is listed in the
        // archive but fails when read.
        testkit::ZipOptions options;
        options.badCrcNames = QStringList { victimEntry };
        const QString zip = data.source("damaged.zip");
        QDir().mkpath(QFileInfo(zip).absolutePath());
        QVERIFY(device.builder->writeExportZip(zip, options));
        QJsonObject json = QJsonDocument::fromJson(device.builder->deviceJson()).object();
        R7KELDiskCacheItem described;
        described.fromJson(json);
        R7KELSideloader loader;
        data.bind(loader);
        loader.setProcessMode(1);
        loader.setArchiveLoads({ { zip, described } });
        QStringList notices;
        QStringList results;
        // The lambdas run while do_process is working, so both lists can be compared as soon as it
        // returns.
        QObject::connect(&loader, &R7KELSideloader::notice, [&](const QString &text) { notices << text; });
        QObject::connect(&loader, &R7KELSideloader::ready, [&](const QString &text) { results << text; });
        loader.do_process();
        // One empty text from ready means success: the skipped file is reported as a notice, not
        // as an error.
        QCOMPARE(results, QStringList { QString() });
        QCOMPARE(notices, QStringList { "Import zakończony częściowo. Pominięto uszkodzone pliki archiwum (1): "
                                        + victimEntry + "\nPonowny odczyt urządzenia pobierze je z urządzenia." });
        // The whole device went into the archive: every volume.
        documents = device.builder->documents().size();
        item.path = data.onlyDevice();
        QVERIFY(!item.path.isEmpty());
        // One document fewer than the device has: the damaged one must not be indexed without its
        // bytes.
        QCOMPARE(sql(item.path, "SELECT count(*) FROM documents"), QString::number(documents - 1));
    } else {
        const PhaseRun first = runPhase(data.phase2(item).get(), true);
        QCOMPARE(first.result().status, 0);
        item.path = first.item.path;
        // The archive is changed after the readout has finished, so the index and the stored sizes
        // and times still describe an intact file.
        QVERIFY(damageInPlace(item.path + "/cache", victimEntry));
    }

    device.sim->resetCounters();
    testkit::LogCapture log;
    const PhaseRun again = runPhase(data.phase2(item).get(), true);
    QCOMPARE(again.result().status, 0);
    // The device file has not changed at all; what makes it count as changed is the unreadable
    // copy, and no other file may be asked for.
    QCOMPARE(fetchedFiles(*device.sim), QStringList { victim });
    QVERIFY(log.messages().contains("Cached copy unreadable, fetched again: " + victim));
    // After an import this is the count over all volumes, so it also shows that the re-read of one
    // volume left the documents of the others in place.
    QCOMPARE(sql(item.path, "SELECT count(*) FROM documents"), QString::number(documents));
    QCOMPARE(sql(item.path, "SELECT count(*) FROM documents WHERE filepath = '" + victimEntry + "'"), QString("1"));
    // python's zipfile reads every entry, the damaged copy included were it
    // still there; the served files are there whole.
    QCOMPARE(checkFolder(item.path, device, true), QString());
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
    // The signatures are verified over the folder as a last step, which a document with wrong
    // bytes would not pass.
    const verifiertest::Outcome verified = verifiertest::runOn(*device.builder, item.path);
    QCOMPARE(verified.errors, QStringList());
    QVERIFY(verified.ok);
}

void ReadoutPhase2Test::journalFailureKeepsData_data()
{
    // The same three transports as in firstAndSecondReadout, so a row added there runs here too.
    firstAndSecondReadout_data();
}

// An error on a journal file ends the readout with status 5 but keeps the files that came before
// it, in contrast to a failure in the fiscal memory, which leaves no folder (see
// fiscalMemoryList).
void ReadoutPhase2Test::journalFailureKeepsData()
{
    QFETCH(int, front);
    SimDevice device;
    QVERIFY(device.start(Front(front)));
    Cache data;
    const QString broken = servedDocument(device, 6);
    // servedDocument gives an empty path if the volume has fewer than seven documents; without
    // this check the fault would then be aimed at no file.
    QVERIFY(device.tree().node(broken));
    device.sim->addFault({ testkit::SimFault::ErrorReply, 1, kGetFile, broken, 0, 0 });
    const PhaseRun run = runPhase(
        data.phase2(itemFor(*device.sim, Front(front), device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(run.result().status, 5);
    QCOMPARE(run.result().message, "Błąd odczytu pliku: " + broken + ". Dane już odczytane zostaną zachowane.");
    const QString folder = run.item.path;
    // The folder is completed with its device.json even though the run failed, so the partial
    // readout remains a proper device folder.
    QVERIFY(QFileInfo::exists(folder + "/device.json"));
    QCOMPARE(checkFolder(folder, device, false), QString());
    const QStringList entries = zipEntries(folder + "/cache");
    // Document 5 is requested just before document 6, so it must be in the archive. This relies on
    // the readout fetching documents in the order in which the builder lists them.
    QVERIFY(entries.contains("1/" + servedDocument(device, 5)));
    QVERIFY(!entries.contains("1/" + broken));
    QCOMPARE(leftovers(data.cacheRoot()), QStringList());
}

namespace {

constexpr quint32 kTime = 1709537401;

// A device with "FMEM" (RECIDX.DAT and its signature) and `count` plain
// files below "EJ0" (listed and fetched, never indexed).
testkit::SimTree plainTree(int count)
{
    testkit::SimTree tree;
    tree.addFile("FMEM/RECIDX.DAT", QByteArray(40, 'i'), kTime);
    tree.addFile("FMEM/RECIDX.DAT.SIG", QByteArray(20, 's'), kTime);
    // Padding to three digits makes the order by name equal to the order by number: F009 comes
    // before F010. Sizes run from 10 to 16 bytes.
    for (int i = 0; i < count; ++i)
        tree.addFile(QString("EJ0/F%1.DAT").arg(i, 3, 10, QLatin1Char('0')), QByteArray(10 + i % 7, 'f'), kTime + 2 * i);
    return tree;
}

}

// When FMEM is not listed, because of bezFm or a refused listing, the four fixed names are asked
// for instead. skipFm asks for nothing at all from FMEM. An FMEM that lists as empty still leads
// to the first fixed name, and as that file does not exist the readout fails with status 5.
void ReadoutPhase2Test::fiscalMemoryList_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("fmemFetched");
    QTest::addColumn<bool>("fmemListed");
    QTest::addColumn<QString>("journalText");
    const QStringList fixed { "FMEM/CERT.DAT", "FMEM/CERT.DAT.SIG", "FMEM/ECR_DATA.DAT", "FMEM/ECR_DATA.DAT.SIG" };
    QTest::newRow("bezFm") << "bezFm" << 0 << fixed << false << "Odczytuję bazę danych...";
    QTest::newRow("skipFm") << "skipFm" << 0 << QStringList() << false << "Odczytuję bazę danych...";
    QTest::newRow("listing answers 12") << "refused" << 0 << fixed << true << "Odczytuję bazę danych...";
    QTest::newRow("empty FMEM") << "empty" << 5 << QStringList { "FMEM/CERT.DAT" } << true << "";
}

void ReadoutPhase2Test::fiscalMemoryList()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(QStringList, fmemFetched);
    SimDevice device;
    if (mode == "refused") {
        testkit::SimTree tree = device.tree();
        tree.refuseListing("FMEM");
        device.sim->setTree(tree);
    } else if (mode == "empty") {
        testkit::SimTree tree = device.tree();
        for (const QString &f : tree.files()) {
            if (f.startsWith("FMEM/"))
                tree.remove(f);
        }
        device.sim->setTree(tree);
    }
    QVERIFY(device.start(Front::Udp));
    Cache data;
    R7KELDiskCacheItem item = itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType());
    // bezFm is a field of the item, skipFm a setting of the worker, and they differ in effect: the
    // first still fetches the four fixed files, the second none.
    item.bezFm = mode == "bezFm" ? 1 : 0;
    auto worker = data.phase2(item);
    worker->setSkipFm(mode == "skipFm");
    testkit::LogCapture log;
    const PhaseRun run = runPhase(worker.get(), true);
    QCOMPARE(run.result().status, status);
    QStringList fmem;
    for (const QString &f : fetchedFiles(*device.sim)) {
        if (f.startsWith("FMEM"))
            fmem << f;
    }
    QCOMPARE(fmem, fmemFetched);
    // Counts requests for the folder itself, which tells an FMEM that was listed and refused from
    // one that was not listed.
    QTEST(device.sim->requestsFor("FMEM") > 0, "fmemListed");
    // A failure in the fiscal memory keeps nothing: the message has no sentence about data being
    // kept, and no device folder exists.
    if (status != 0) {
        QCOMPARE(run.result().message, QString("Błąd odczytu pliku: FMEM/CERT.DAT"));
        QCOMPARE(data.deviceFolders(), QStringList());
        return;
    }
    QCOMPARE(run.parts.last().second, QString("Odczytuję bazę danych..."));
    // Without a listed fiscal memory the item is marked as having none, even in the rows where the
    // four fixed files were fetched.
    QVERIFY(!run.item.fm);
    QVERIFY(run.item.pm);
    if (mode == "refused")
        QVERIFY(log.messages().contains("Dir scan failed: 12"));
    QCOMPARE(checkFolder(run.item.path, device, false), QString());
}

// Up to some number of files each one gives a step; above it, one in ten does. 40 files give 2.5,
// 5, 7.5 and so on to 100. 250 files report after the 10th, 20th and so on, giving 4, 8, 12 up to
// 100. Both lists end with a second 100, the closing step.
void ReadoutPhase2Test::progressThrottled_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QVector<double>>("steps");
    QVector<double> forty;
    for (int i = 1; i <= 40; ++i)
        forty << i * 100.0 / 40;
    forty << 100.0;
    QVector<double> many;
    for (int i = 10; i <= 250; i += 10)
        many << i * 100.0 / 250;
    many << 100.0;
    QTest::newRow("40 files") << 40 << forty;
    QTest::newRow("250 files") << 250 << many;
}

void ReadoutPhase2Test::progressThrottled()
{
    QFETCH(int, files);
    QFETCH(QVector<double>, steps);
    testkit::DeviceSimulator sim(plainTree(files));
    QVERIFY(sim.start(Front::Udp));
    Cache data;
    const PhaseRun run = runPhase(data.phase2(itemFor(sim, Front::Udp, 2, 0)).get(), true);
    QCOMPARE(run.result().status, 0);
    QVector<double> journal;
    QVector<double> fiscal;
    // progress and progressPart run in parallel: the second holds the part that was being read
    // when the step arrived.
    for (int i = 0; i < run.progress.size(); ++i) {
        // Steps without a text are left out of the comparison.
        if (run.progress[i].second.isEmpty())
            continue;
        if (run.progressPart[i] == 3)
            journal << run.progress[i].first;
        if (run.progressPart[i] == 2)
            fiscal << run.progress[i].first;
    }
    QCOMPARE(journal, steps);
    // The fiscal memory of plainTree has two files, hence 50 and 100, followed by the closing 100
    // as in the journal.
    QCOMPARE(fiscal, QVector<double>({ 50.0, 100.0, 100.0 }));
    QCOMPARE(run.progress.last().second, QString("Odczytano %1 z %1 plików.").arg(files));
    // Scan steps: one per 10 objects examined.
    int scanSteps = 0;
    for (const auto &p : run.progress)
        scanSteps += p.second.startsWith("Sprawdzono ") ? 1 : 0;
    // The 2 stands for the files in FMEM: 40 files give at least 42 / 10 = 4 steps, 250 give at
    // least 25. It is a lower bound, because directories may be counted as objects too.
    QVERIFY(scanSteps >= (files + 2) / 10);
}

void ReadoutPhase2Test::listingRetries_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("status");
    QTest::newRow("four time-outs") << 4 << 0;
    QTest::newRow("five time-outs") << 5 << 5;
}

// Listing EJ0 is tried five times in all: after four silent requests the fifth is answered and the
// readout succeeds, while a fifth silence ends it with status 5.
void ReadoutPhase2Test::listingRetries()
{
    QFETCH(int, silent);
    testkit::DeviceSimulator sim(plainTree(3));
    sim.addFault({ testkit::SimFault::Silence, 1, kDirListing, "EJ0", silent, 0 });
    QVERIFY(sim.start(Front::Udp));
    Cache data;
    testkit::LogCapture log;
    const PhaseRun run = runPhase(data.phase2(itemFor(sim, Front::Udp, 2, 0), 1).get(), true);
    QTEST(run.result().status, "status");
    // Each unanswered request logs one line, the last one included, so the count equals the number
    // of silent answers in both rows.
    QCOMPARE(log.messages().count("Timeout, retry (rd dir)"), silent);
    // A failed listing of EJ0 ends the readout, unlike that of FMEM, which falls back to fixed
    // names. Nothing has been fetched by then, so no folder remains.
    if (run.result().status == 5) {
        QCOMPARE(run.result().message, QString("Wystąpił błąd w trakcie skanowania katalogów."));
        QVERIFY(log.messages().contains("Dir scan failed: 11"));
        QCOMPARE(data.deviceFolders(), QStringList());
    } else {
        // Two files from FMEM and the three below EJ0.
        QCOMPARE(fetchedFiles(sim).size(), 5);
    }
}

// Names that must not become paths are skipped and logged; directories below
// the depth bound are not listed; the readout still succeeds.
void ReadoutPhase2Test::hostileNamesAndDepth()
{
    SimDevice device;
    QString deep = "EJ0";
    // Builds EJ0/D1/D2 and so on down to D10, with a real file at the bottom, so that the bound is
    // met by a directory which does have content.
    for (int i = 1; i <= 10; ++i)
        deep += QString("/D%1").arg(i);
    device.setFile(deep + "/00000001.BIN", "deep", kTime);
    device.reload();
    testkit::SimTree tree = device.tree();
    // These entries appear in the listing but have no file behind them, as a device could send any
    // bytes as a name.
    tree.addListedOnly("EJ0", "../x", 1, 10, kTime);
    tree.addListedOnly("EJ0", "a/b", 1, 10, kTime);
    tree.addListedOnly("EJ0/DOC", "a\\b", 1, 10, kTime);
    tree.addListedOnly("EJ0", QByteArray("c\x01d"), 1, 10, kTime);
    tree.addListedOnly("FMEM", "..", 1, 10, kTime);
    tree.addListedOnly("FMEM", "", 1, 10, kTime);
    // Type 2 offers the bad name as a directory: entering it would lead the scan out of EJ0.
    tree.addListedOnly("EJ0", "../up", 2, 0, kTime);
    device.sim->setTree(tree);
    QVERIFY(device.start(Front::Udp));
    Cache data;
    testkit::LogCapture log;
    const PhaseRun run = runPhase(
        data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(run.result().status, 0);
    QVERIFY(log.messages().contains("Skipped invalid name: ../x"));
    QVERIFY(log.messages().contains("Skipped invalid name: a/b"));
    QVERIFY(log.messages().contains("Skipped invalid name: .."));
    // D8 is the eighth level below EJ0 and is still listed; D9 is not asked for, in line with the
    // level rows of scanDecision.
    QVERIFY(device.sim->requestsFor("EJ0/D1/D2/D3/D4/D5/D6/D7/D8") > 0);
    QCOMPARE(device.sim->requestsFor("EJ0/D1/D2/D3/D4/D5/D6/D7/D8/D9"), quint64(0));
    // Beside the entry "mark", the archive may hold just the two known trees, the journal one
    // under its volume number.
    for (const QString &entry : zipEntries(run.item.path + "/cache")) {
        QVERIFY2(entry == "mark" || entry.startsWith("FMEM/") || entry.startsWith("1/EJ0/"), qPrintable(entry));
        // The path is compared part by part, so a harmless name that contains two dots would not
        // be refused.
        QVERIFY2(!entry.split('/').contains(".."), qPrintable(entry));
    }
    QCOMPARE(checkFolder(run.item.path, device, false), QString());
}

// A device that lists its journal in lower case: one spelling per document,
// the archive entry's, in the index.
void ReadoutPhase2Test::lowerCaseTree()
{
    SimDevice device;
    testkit::SimTree lower;
    const testkit::SimTree upper = device.tree();
    for (const QString &f : upper.files()) {
        // The root folder keeps its upper case and the rest is lowered:
        // EJ0/DOC/0/00/00/00000001.BIN becomes EJ0/doc/0/00/00/00000001.bin. Content and times are
        // copied unchanged.
        const QString root = f.section('/', 0, 0);
        lower.addFile(root + "/" + f.section('/', 1).toLower(), upper.file(f), upper.node(f)->mtime);
    }
    device.sim->setTree(lower);
    QVERIFY(device.start(Front::Udp));
    Cache data;
    const PhaseRun run = runPhase(
        data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(run.result().status, 0);
    // The rows are not made distinct, so a document indexed under two spellings would raise the
    // count above the number of documents.
    const QStringList indexed = sql(run.item.path, "SELECT filepath FROM documents ORDER BY filepath").split('\n');
    QCOMPARE(indexed.size(), device.documents().size());
    const QStringList entries = zipEntries(run.item.path + "/cache");
    for (const QString &path : indexed) {
        // The index must name the archive entry exactly, letter by letter, and that name is in
        // upper case although the device listed it in lower case.
        QVERIFY2(entries.contains(path), qPrintable(path));
        QCOMPARE(path, path.toUpper());
    }
    QCOMPARE(checkFolder(run.item.path, device, true), QString());
}

// A stream-mode file that comes short once is fetched again, whole.
void ReadoutPhase2Test::shortFileRetried()
{
    SimDevice device;
    // The second block cut: the client takes the short block for the end.
    device.setFile("FMEM/RECDATA.DAT", QByteArray(5000, 'd'), kTime);
    device.reload();
    // The fault hits the second block of this file, one time, so the next attempt gets all 5000
    // bytes. The end of the file looks regular to the client, and the size from the listing is
    // what gives the loss away.
    device.sim->addFault({ testkit::SimFault::ShortBlock, 2, kGetFile, "FMEM/RECDATA.DAT", 1, 0 });
    QVERIFY(device.start(Front::Udp));
    Cache data;
    testkit::LogCapture log;
    const PhaseRun run = runPhase(
        data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(run.result().status, 0);
    bool mismatch = false;
    // The line is matched by its beginning, since more text may follow the path.
    for (const QString &m : log.messages())
        mismatch = mismatch || m.startsWith("Size mismatch: FMEM/RECDATA.DAT");
    QVERIFY(mismatch);
    QCOMPARE(checkFolder(run.item.path, device, true), QString());
}

// A data folder without "cache": nothing is made, the session is closed.
void ReadoutPhase2Test::noCacheFolder()
{
    testkit::DeviceSimulator sim(plainTree(2));
    QVERIFY(sim.start(Front::Udp));
    QTemporaryDir empty;
    Cache data;
    auto worker = data.phase2(itemFor(sim, Front::Udp, 2, 0));
    // Replaces the data folder that Cache prepared with an empty one, so the session can be opened
    // while there is no place for the data.
    worker->setDataDirectory(empty.path());
    const PhaseRun run = runPhase(worker.get(), true);
    QCOMPARE(run.result().status, 6);
    QCOMPARE(run.result().message,
             QString("Nie można otworzyć katalogu pamięci podręcznej. Katalog: %1/cache").arg(empty.path()));
    // The missing "cache" folder is not created on the quiet, and no other file is left in the
    // data folder.
    QCOMPARE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(sim.requests(kGetFile) == 0);
}

// A journal file past the archive reader's cap is refused while it arrives
// (the buffer takes no more) and counts as a failed file: what came before
// it is kept.
void ReadoutPhase2Test::oversizeFileFails()
{
    testkit::SimTree tree = plainTree(3);
    // Takes the place of the small F001.DAT from plainTree. One byte over the cap is the smallest
    // size that must be refused.
    tree.addFile("EJ0/F001.DAT", QByteArray(int(R7CacheArchive::kMaxEntryBytes) + 1, 'o'), kTime);
    testkit::DeviceSimulator sim(tree);
    QVERIFY(sim.start(Front::Udp));
    Cache data;
    // The larger time-out of 60 leaves room for the long transfer, so the size and not the clock
    // ends it.
    const PhaseRun run = runPhase(data.phase2(itemFor(sim, Front::Udp, 2, 0), 60).get(), true);
    QCOMPARE(run.result().status, 5);
    QCOMPARE(run.result().message, QString("Błąd odczytu pliku: EJ0/F001.DAT. Dane już odczytane zostaną zachowane."));
    const QStringList entries = zipEntries(run.item.path + "/cache");
    // F000 came before the refused file and is kept; F002 comes after it and is missing, because
    // the journal readout stops at the first file that fails.
    QVERIFY(entries.contains("2/EJ0/F000.DAT"));
    QVERIFY(!entries.contains("2/EJ0/F001.DAT"));
    QVERIFY(!entries.contains("2/EJ0/F002.DAT"));
}

// A folder whose index lacks documents its archive holds (a write cut off
// before writes were marked left it so): the next readout indexes them from
// the archive, fetches none of them, and has nothing new to report.
void ReadoutPhase2Test::indexLackingArchiveDocumentsHeals()
{
    SimDevice device;
    QVERIFY(device.start(Front::Udp));
    Cache data;
    const PhaseRun first = runPhase(
        data.phase2(itemFor(*device.sim, Front::Udp, device.volume, device.builder->deviceType())).get(), true);
    QCOMPARE(first.result().status, 0);
    const QString folder = first.item.path;
    const QString all = sql(folder, "SELECT DISTINCT filepath FROM documents ORDER BY filepath;");
    // Takes the third to fifth path out of the middle, so neighbours on both sides stay indexed.
    const QStringList lost = all.split('\n').mid(2, 3);
    QCOMPARE(lost.size(), 3);
    // Rows are removed from the index alone; the archive keeps the three files, which is the state
    // to be healed.
    sql(folder, "DELETE FROM documents WHERE filepath IN ('" + lost.join("','") + "');");
    // The helper's result is not looked at for the DELETE, so this makes sure that exactly three
    // paths are gone before the readout starts.
    QCOMPARE(sql(folder, "SELECT COUNT(DISTINCT filepath) FROM documents;").toInt(), all.split('\n').size() - 3);

    device.sim->resetCounters();
    // value(0) gives a default item if the list is empty. The volume and the connection are set
    // again from the first run, as a device needs both to be read.
    R7KELDiskCacheItem item = data.cache.query().value(0);
    item.volid = device.volume;
    item.proto = first.item.proto;
    item.ip = first.item.ip;
    item.port = first.item.port;
    testkit::LogCapture log(4);
    const PhaseRun again = runPhase(data.phase2(item).get(), true);
    QCOMPARE(again.result().status, 0);
    QCOMPARE(fetchedFiles(*device.sim), QStringList());
    QCOMPARE(sql(folder, "SELECT DISTINCT filepath FROM documents ORDER BY filepath;"), all);
    QVERIFY(log.messages().contains("Indexed 3 documents that " + folder + "/cache held and its index lacked"));
    QCOMPARE(checkFolder(folder, device, true), QString());
    // A progress text that speaks of files read must say 0 of 0: indexing from the archive does
    // not count as reading. Other texts, such as those of the scan, may appear.
    for (const auto &step : again.progress)
        QVERIFY2(!step.second.startsWith("Odczytano") || step.second.startsWith("Odczytano 0 z 0"), qPrintable(step.second));
}

QTEST_GUILESS_MAIN(ReadoutPhase2Test)
#include "tst_readoutphase2.moc"

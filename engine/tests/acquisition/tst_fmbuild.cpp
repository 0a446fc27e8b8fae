// The fiscal-memory rebuild of a virtual device from its cache archive: what
// the rebuilt memory holds (compared with the device as the builder wrote it),
// which entries feed it, what its checks find, the refusals and the abort that
// leave no memory, and the hand-over of the memory to a receiver that outlives
// the sideloader and its thread.
#include "FiscalDumpRig.h"
#include "SideloadTestRig.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

using namespace sideloadtest;
using testkit::BuiltDocument;
using testkit::DeviceBuilder;
using testkit::DeviceSpec;

Q_DECLARE_METATYPE(testkit::DeviceSpec)

namespace {

// A sale document's type codes; everything else is an event or a report.
constexpr int kDaily = 256;
constexpr int kInvoice = 257;
constexpr int kReceipt = 258;

// The rebuild as the main window starts it: mode 3 with follow-up 3.
struct Rebuild : ThreadedRun
{
    Rebuild(DataFolder &data, const QString &folder)
    {
        data.bind(*loader);
        loader->setProcessMode(3);
        loader->setFollowUpMode(3);
        loader->setArchiveLoads({ { folder, {} } });
    }
};

// One document as the rebuilt chain must list it: entry, volume, number, type.
QString describe(const QString &path, int volume, int number, int type, bool cancelled)
{
    return QStringLiteral("%1 v%2 #%3 t%4%5")
        .arg(path)
        .arg(volume)
        .arg(number)
        .arg(type)
        .arg(cancelled ? QStringLiteral(" cancelled") : QString());
}

// What the builder wrote, by file number (the order the rebuilt memory keeps).
QStringList expectedDocuments(const DeviceBuilder &device)
{
    QVector<BuiltDocument> docs;
    for (const BuiltDocument &d : device.documents()) {
        if (!d.dropped)
            docs.append(d);
    }
    std::stable_sort(docs.begin(), docs.end(),
                     [](const BuiltDocument &a, const BuiltDocument &b) { return a.fileNo < b.fileNo; });
    QStringList texts;
    for (const BuiltDocument &d : qAsConst(docs))
        texts << describe(d.entry, d.volume, d.fileNo, d.type, d.cancelled);
    return texts;
}

QStringList rebuiltDocuments(const R7KELFiscalDumpHandler &handler)
{
    QStringList texts;
    for (int i = 0; i < handler.chainSize(); ++i) {
        const R7KELFiscalDumpHandler::ChainInfo c = handler.chainAt(i);
        texts << describe(c.path, c.volume, c.thisNo, c.type, c.cancelled);
    }
    return texts;
}

QByteArray builtFile(const DeviceBuilder &device, const QString &name)
{
    for (const testkit::BuiltFile &f : device.files()) {
        if (f.name == name)
            return f.bytes;
    }
    return QByteArray();
}

// The handler a readyWithData carried.
std::shared_ptr<R7KELFiscalDumpHandler> takeHandler(const QSignalSpy &withData)
{
    if (withData.size() != 1)
        return nullptr;
    return withData.first().at(2).value<std::shared_ptr<R7KELFiscalDumpHandler>>();
}

// A rebuild run to its end on the calling thread: the memory, or null when
// the run ended without one.
std::shared_ptr<R7KELFiscalDumpHandler> rebuildHere(DataFolder &data, const QString &folder)
{
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(3);
    s.setArchiveLoads({ { folder, {} } });
    QSignalSpy withData(&s, &R7KELSideloader::readyWithData);
    s.do_process();
    if (withData.size() != 1 || !withData.first().first().toString().isEmpty())
        return nullptr;
    return takeHandler(withData);
}

// The rebuild of the device's folder with `table` as its "timestamps.json".
std::shared_ptr<R7KELFiscalDumpHandler> rebuildWithTable(const DeviceBuilder &device, const QByteArray &table)
{
    testkit::ZipOptions options;
    options.extraEntries = { { "timestamps.json", table } };
    DataFolder data;
    const QString folder = device.writeDeviceFolder(data.cacheRoot(), options);
    data.cache.query();
    return rebuildHere(data, folder);
}

// The rebuild checks journal signatures with the build's own maker key; the
// builder signs with the TEST ONLY one.
bool buildHasTestMakerKey()
{
    return R7StaticRSAKey(0).n() == fiscaldumptest::testMakerKey().n();
}

} // namespace

class FmBuildTest : public QObject
{
    Q_OBJECT
    // The standard virtual device, built once: signing a whole device is most
    // of what this test costs, and most functions only need one to load.
    std::unique_ptr<const DeviceBuilder> m_standard;
    const DeviceBuilder &standard() const { return *m_standard; }

private slots:
    void initTestCase();
    void rebuildsWhatTheJournalHolds_data();
    void rebuildsWhatTheJournalHolds();
    void feedsEntriesByTheirNames();
    void aTableOver16MiBIsTaken();
    void tableNumbersAtTheEdge_data();
    void tableNumbersAtTheEdge();
    void findingsStayInTheMemory_data();
    void findingsStayInTheMemory();
    void fiscalMemoryEntriesOnly();
    void refusedWithoutMemory_data();
    void refusedWithoutMemory();
    void abortLeavesNoMemory();
    void memoryOutlivesSideloader();
};

void FmBuildTest::initTestCase()
{
    m_standard = std::make_unique<const DeviceBuilder>(DeviceBuilder::standardVirtual());
}

void FmBuildTest::rebuildsWhatTheJournalHolds_data()
{
    QTest::addColumn<DeviceSpec>("spec");
    QTest::newRow("standard") << DeviceBuilder::standardVirtual();
    DeviceSpec blank = DeviceBuilder::standardVirtual();
    blank.uniq = QByteArrayLiteral("ABC 1234567890");
    QTest::newRow("uniq with a blank") << blank;
    DeviceSpec three = DeviceBuilder::standardVirtual();
    three.volumes = { { 0, 10 }, { 1, 30 }, { 2, 25, testkit::MediumFiles::Both } };
    QTest::newRow("three volumes, both medium files") << three;
}

void FmBuildTest::rebuildsWhatTheJournalHolds()
{
    QFETCH(DeviceSpec, spec);
    const DeviceBuilder device(spec);
    DataFolder data;
    const QString folder = data.addDevice(device, false);
    QVERIFY(!folder.isEmpty());
    const QString before = folderDigest(folder);
    Rebuild run(data, folder);
    QSignalSpy withData(run.loader, &R7KELSideloader::readyWithData);
    QSignalSpy ready(run.loader, &R7KELSideloader::ready);
    QSignalSpy progress(run.loader, &R7KELSideloader::progress);
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(withData.size(), 1, 120000);
    QCOMPARE(ready.size(), 0);
    QCOMPARE(withData.first().at(0).toString(), QString());
    QCOMPARE(withData.first().at(1).toInt(), 3);
    const auto handler = takeHandler(withData);
    QVERIFY(handler);

    QCOMPARE(handler->getUniq(), device.uniq());
    QCOMPARE(handler->device().deviceType(), quint32(device.deviceType()));
    QVERIFY(handler->device().isVirtual());
    QCOMPARE(rebuiltDocuments(*handler), expectedDocuments(device));
    std::set<int> volumes;
    int sales = 0;
    int dailies = 0;
    for (const BuiltDocument &d : device.documents()) {
        volumes.insert(d.volume);
        sales += d.type == kReceipt || d.type == kInvoice;
        dailies += d.type == kDaily;
    }
    QCOMPARE(handler->volumes(), volumes);
    QCOMPARE(int(handler->saleItems().size()), sales);
    QCOMPARE(int(std::count_if(handler->indexes().cbegin(), handler->indexes().cend(),
                               [](const R7fm::R7fmIdx &e) { return e.type == R7fm::recDaily; })),
             dailies);
    QVERIFY(handler->isValid());
    // Every volume's key and its maker signature, as written.
    QCOMPARE(handler->keyFiles().size(), std::size_t(volumes.size()));
    for (const auto &entry : handler->keyFiles().entries()) {
        const QString prefix = QStringLiteral("%1/EJ0/").arg(entry.volume);
        QCOMPARE(entry.address, 0);
        QCOMPARE(entry.key, builtFile(device, prefix + "KEY.DER"));
        QCOMPARE(entry.signature, builtFile(device, prefix + "KEY.SIG"));
    }
    int media = 0;
    for (const testkit::BuiltFile &f : device.files())
        media += f.name.endsWith("/EJ0/MEDIUM.DAT") || f.name.endsWith("/EJ0/TRAVEK.DAT");
    QCOMPARE(int(handler->media().size()), media);

    // The first text, then one per 20 entries with the next count, then the check.
    QStringList texts;
    for (const QList<QVariant> &signal : qAsConst(progress))
        texts << signal.first().toString();
    const QString uniq = device.uniq();
    QCOMPARE(texts.first(), "Numer unikatowy: " + uniq);
    QCOMPARE(texts.at(1), "Numer unikatowy: " + uniq + ", plików 21");
    QCOMPARE(texts.at(2), "Numer unikatowy: " + uniq + ", plików 41");
    QCOMPARE(texts.last(), "Numer unikatowy: " + uniq + ", weryfikacja danych");
    QCOMPARE(texts.size(), 2 + int(device.files().size()) / 20);
    // Nothing in the device folder is written.
    QCOMPARE(folderDigest(folder), before);
}

// Key files by their ending in any letter case, a document the handler cannot
// parse, a time-stamp value of 0, names whose volume does not parse.
void FmBuildTest::feedsEntriesByTheirNames()
{
    const QString junkDoc = QStringLiteral("4/EJ0/DOC/0/00/00/00000999.BIN");
    DeviceSpec spec = DeviceBuilder::standardVirtual();
    spec.timestamps = true;
    spec.badTimestamps = { { "{\"f\":\"" + junkDoc.toLatin1() + "\",\"t\":0}" } };
    const DeviceBuilder device(spec);
    testkit::ZipOptions options;
    options.extraEntries = {
        { "2/EJ0/key.der", "lower-case key" },
        { "2/EJ0/KEY.SIG", "its signature" },
        { "3/ej0/key.Sig", "a signature only" },
        // The first record's length 0 (below its own header): no document.
        { junkDoc, QByteArray::fromHex("000000800000") + "no journal document" },
        { " 5/EJ0/KEY.DER", "blank before the volume" },
        { "+6/EJ0/DOC/0/00/00/00000001.BIN", builtFile(device, device.documents().first().entry) },
        { "FMEM/RECDATA.DAT", "fiscal-memory file" },
    };
    DataFolder data;
    const QString folder = device.writeDeviceFolder(data.cacheRoot(), options);
    data.cache.query();
    testkit::LogCapture log;
    const auto handler = rebuildHere(data, folder);
    QVERIFY(handler);

    const auto keyFile = [&](int volume) {
        for (const auto &e : handler->keyFiles().entries()) {
            if (e.volume == volume)
                return e;
        }
        return R7KELFiscalDumpHandler::KeyFileDefs::Entry { -1, -1, {}, {} };
    };
    QCOMPARE(keyFile(2).key, QByteArray("lower-case key"));
    QCOMPARE(keyFile(2).signature, QByteArray("its signature"));
    QCOMPARE(keyFile(3).key, QByteArray());
    QCOMPARE(keyFile(3).signature, QByteArray("a signature only"));
    QCOMPARE(keyFile(5).volume, -1);
    // The unparsable document adds its volume and nothing else.
    QCOMPARE(handler->volumes(), (std::set<int> { 0, 1, 4 }));
    QCOMPARE(rebuiltDocuments(*handler), expectedDocuments(device));
    const QStringList lines = log.messages();
    QVERIFY(lines.contains("Could not parse: " + junkDoc + " file skipped"));
    const QStringList noHits = lines.filter(QRegularExpression("^NO HIT: "));
    QCOMPARE(noHits, QStringList { "NO HIT: " + junkDoc });
}

// A time-stamp table over 16 MiB (a virtual device of about 320 000
// documents carries one) is read whole: every document takes its time from
// it, none falls back to its entry's ("NO HIT").
void FmBuildTest::aTableOver16MiBIsTaken()
{
    QHash<QString, qint64> stamps;
    const QByteArray table = largeTimestamps(standard(), 18 << 20, &stamps);
    testkit::LogCapture log;
    const auto handler = rebuildWithTable(standard(), table);
    QVERIFY(handler);
    QCOMPARE(rebuiltDocuments(*handler), expectedDocuments(standard()));
    const QStringList lines = log.messages();
    QVERIFY(!lines.contains("In ZIP File open failed: timestamps.json"));
    QCOMPARE(lines.filter(QRegularExpression("^NO HIT: ")), QStringList());
    QVERIFY(lines.contains("Timestampdb size: " + QString::number(stamps.size())));
}

// A table whose numbers lie at the edge of their conversion: the rebuild
// ends with every document, and takes the table only when QJsonDocument
// takes the file; else every document falls back to its entry's time.
void FmBuildTest::tableNumbersAtTheEdge_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<bool>("taken");
    for (const EdgeNumber &edge : edgeNumbers())
        QTest::newRow(edge.tag) << edge.number << edge.taken;
}

void FmBuildTest::tableNumbersAtTheEdge()
{
    QFETCH(QByteArray, number);
    QFETCH(bool, taken);
    const QString first = standard().documents().first().entry;
    testkit::LogCapture log;
    const auto handler = rebuildWithTable(standard(), tableWithNumber(first, number));
    QVERIFY(handler);
    QCOMPARE(rebuiltDocuments(*handler), expectedDocuments(standard()));
    const QStringList lines = log.messages();
    QCOMPARE(lines.filter("Invalid json value - err: illegal number").size(), taken ? 0 : 1);
    QCOMPARE(lines.contains("NO HIT: " + first), !taken);
}

// The checks run after the rebuild; what they find stays in the memory and the
// run still succeeds.
void FmBuildTest::findingsStayInTheMemory_data()
{
    QTest::addColumn<DeviceSpec>("spec");
    QTest::addColumn<QStringList>("findings");
    QTest::newRow("intact") << DeviceBuilder::standardVirtual() << QStringList();
    const BuiltDocument receipt = fiscaldumptest::nthDocument(standard(), kReceipt, false, 2);
    DeviceSpec prevSha = DeviceBuilder::standardVirtual();
    prevSha.tampers = { testkit::TamperSwitch::document(testkit::Tamper::WrongPrevSha, receipt.volume, receipt.fileNo) };
    QTest::newRow("WrongPrevSha")
        << prevSha
        << QStringList { QStringLiteral("Podpis pliku o numerze %1 w łańcuchu paragonów niepoprawny (Kod: błąd "
                                        "zgodności podpisów SHA256)")
                             .arg(receipt.fileNo) };
    DeviceSpec gap = DeviceBuilder::standardVirtual();
    gap.tampers = { testkit::TamperSwitch::device(testkit::Tamper::DailyNumberGap) };
    QTest::newRow("DailyNumberGap")
        << gap
        << QStringList { QStringLiteral("Brak numeru 3 w łańcuchu numerów raportów dobowych (Kod: brak numeru kolejnego)") };
}

void FmBuildTest::findingsStayInTheMemory()
{
    if (!buildHasTestMakerKey())
        QSKIP("this build's maker key is not the TEST ONLY key the builder signs with");
    QFETCH(DeviceSpec, spec);
    QFETCH(QStringList, findings);
    const DeviceBuilder device(spec);
    DataFolder data;
    const QString folder = data.addDevice(device, false);
    const auto handler = rebuildHere(data, folder);
    QVERIFY(handler);
    QCOMPARE(handler->errors(), findings);
}

// Names beginning with "FMEM/" have no volume: a memory without documents.
void FmBuildTest::fiscalMemoryEntriesOnly()
{
    DataFolder data;
    const QString folder = data.addDevice(standard(), false);
    QVERIFY(writeFile(folder + "/cache", smallArchive("FMEM/RECDATA.DAT")));
    const auto handler = rebuildHere(data, folder);
    QVERIFY(handler);
    QVERIFY(handler->chainSize() == 0);
    QVERIFY(handler->volumes().empty());
    QVERIFY(handler->keyFiles().empty());
    QVERIFY(!handler->isValid());
}

void FmBuildTest::refusedWithoutMemory_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder not in the cache") << "unknown" << "Plik archiwum nie istnieje. Plik: %1/cache";
    QTest::newRow("no cache") << "remove" << "Plik archiwum nie istnieje. Plik: %1/cache";
    QTest::newRow("truncated cache") << "truncate" << "Nie można otworzyć pliku pamięci podręcznej. Plik: %1/cache";
}

void FmBuildTest::refusedWithoutMemory()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    DataFolder data;
    QString folder = data.addDevice(standard(), false);
    if (damage == "remove")
        QVERIFY(QFile::remove(folder + "/cache"));
    if (damage == "truncate")
        QVERIFY(QFile::resize(folder + "/cache", QFileInfo(folder + "/cache").size() / 2));
    if (damage == "unknown")
        folder = data.source("elsewhere");
    const QString before = folderDigest(folder);
    testkit::LogCapture log;
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(3);
    s.setFollowUpMode(4);
    s.setArchiveLoads({ { folder, {} } });
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    QSignalSpy withData(&s, &R7KELSideloader::readyWithData);
    s.do_process();
    QCOMPARE(withData.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.first(), (QList<QVariant> { message.arg(folder), 4 }));
    QCOMPARE(folderDigest(folder), before);
    const QString logLine = damage == "truncate" ? "Cannot open zip: " : "Cache does not exist: " + folder + "/cache";
    QVERIFY2(!log.messages().filter(logLine).isEmpty(), qPrintable(log.text()));
}

// An abort between two entries deletes the memory (ASan sees a leak otherwise)
// and gives the abort text through ready, never readyWithData.
void FmBuildTest::abortLeavesNoMemory()
{
    DataFolder data;
    const DeviceBuilder &device = standard();
    const QString folder = data.addDevice(device, false);
    Rebuild run(data, folder);
    abortAt(*run.loader, ", plików 41");
    QSignalSpy withData(run.loader, &R7KELSideloader::readyWithData);
    QSignalSpy ready(run.loader, &R7KELSideloader::ready);
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 120000);
    QCOMPARE(ready.first(), (QList<QVariant> { QStringLiteral("Przerwano na żądanie użytkownika."), 3 }));
    QCOMPARE(withData.size(), 0);
}

// The receiver copies the memory into a fresh one, as the main window does,
// and uses it after the sideloader and its thread are gone: whatever it
// points at must be the disk cache's, never the sideloader's (ASan checks the
// reads; the look-up below shows the binding in any build).
void FmBuildTest::memoryOutlivesSideloader()
{
    DataFolder data;
    const DeviceBuilder &device = standard();
    const QString folder = data.addDevice(device, false);
    std::shared_ptr<R7KELFiscalDumpHandler> received;
    {
        Rebuild run(data, folder);
        QSignalSpy withData(run.loader, &R7KELSideloader::readyWithData);
        run.start();
        QTRY_COMPARE_WITH_TIMEOUT(withData.size(), 1, 120000);
        received = takeHandler(withData);
        // The spy counts on the worker thread; the thread's quit arrives
        // through this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(run.thread.isFinished(), 120000);
        QTRY_VERIFY(run.loader.isNull());
    }
    QVERIFY(received);
    R7KELFiscalDumpHandler fresh;
    fresh = *received;
    received.reset();

    fresh.setDevice(fresh.device());
    QCOMPARE(fresh.getThisDevice().deviceType(), quint32(device.deviceType()));
    QCOMPARE(rebuiltDocuments(fresh), expectedDocuments(device));
    fresh.header();
    fresh.verify();
    // A description the GUI thread adds later is found through the rebuilt
    // memory: it reads the disk cache's catalogue, not a copy.
    const quint64 laterId = 4242;
    data.cache.catalog().device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + laterId).setDeviceType(quint32(laterId));
    std::unique_ptr<R7fm> model(fresh.toFiscalMemory());
    QVERIFY(model->isValid());
    model->setDeviceId(quint32(laterId));
    QCOMPARE(model->getThisDevice().deviceType(), quint32(laterId));
}

QTEST_GUILESS_MAIN(FmBuildTest)
#include "tst_fmbuild.moc"

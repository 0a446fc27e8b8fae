// Phase 1 of the readout (who the device is) against the loopback device,
// plus the pure parts both phases share: the address text, the session kind,
// the result type's registration, the per-entry decision of the scan and the
// packed list of the files to fetch.
#include "ReadoutRig.h"

#include "MediumDescription.h"
#include "R7KELReadoutFetchList.h"
#include "SideloadFixtures.h"

#include <FSPEntry.h>
#include <FSPSession.h>

#include <QTcpServer>
#include <QtTest>

using namespace readouttest;

namespace {

// The same stamp goes on the simulated files and on the cached entries of scanDecision, so an
// entry counts as changed in time only where a row adds to it. A ZIP's classic time field counts
// in steps of two seconds and cannot hold an odd value exactly.
constexpr quint32 kTime = 1709537401; // odd seconds

// mapId goes in raw, so the caller picks its JSON type: "\"7\"" gives the string "7", while "7"
// gives the number 7, and the two lead to different device types in identifies. uniq is quoted
// here but not escaped, so it must hold no quote or backslash.
QByteArray ecr(const QByteArray &uniq, const QByteArray &mapId)
{
    return "{\"ECR_DATA\": {\"Unique_number\": \"" + uniq + "\", \"Map_id\": " + mapId + "}}";
}

// Volume and type start at 0, so a non-zero value in the result has been read from the device and
// not carried over from the item.
R7KELDiskCacheItem udpItem(const testkit::DeviceSimulator &sim)
{
    return itemFor(sim, Front::Udp, 0, 0);
}

// The false passed to runPhase selects phase 1. The worker ends with this function, while the
// PhaseRun is returned by value, so callers may read results and item afterwards.
PhaseRun phase1(const R7KELDiskCacheItem &item, int timeout = 10)
{
    auto worker = std::make_unique<R7KELReadout>();
    worker->setItem(item);
    worker->setTimeout(timeout);
    return runPhase(worker.get(), false);
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of the slot with the same
// name plus "_data". The rows carry expected values as columns, which QTEST looks up by name, so a
// renamed column must be renamed in both slots.
class ReadoutPhase1Test : public QObject
{
    Q_OBJECT
private slots:
    void connectionAndKind_data();
    void connectionAndKind();
    void resultTravelsQueued();
    void identifies_data();
    void identifies();
    void ecrDataVariants_data();
    void ecrDataVariants();
    void sessionFails_data();
    void sessionFails();
    void mediumTimesOut();
    void scanDecision_data();
    void scanDecision();
    void fetchListKeepsFiles_data();
    void fetchListKeepsFiles();
};

// The address depends on the comm type first and on the protocol second: comm type 1 gives
// ip:port, with "IP:" before it for a protocol other than 0; comm type 0 gives "rs232"; comm type
// 2 gives an empty text. The kind depends on the protocol alone: 0, 1, 2 map to 2, 3, 1. Protocol
// 7 shows the mix for an unknown value: the address is prefixed as for frames, but the kind falls
// back to 2, that of protocol 0.
void ReadoutPhase1Test::connectionAndKind_data()
{
    QTest::addColumn<int>("commType");
    QTest::addColumn<int>("proto");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    QTest::newRow("udp") << 1 << 0 << 2121 << "10.0.0.5:2121" << 2;
    QTest::newRow("cash frames") << 1 << 1 << 1000 << "IP:10.0.0.5:1000" << 3;
    QTest::newRow("printer frames") << 1 << 2 << 6666 << "IP:10.0.0.5:6666" << 1;
    QTest::newRow("unknown protocol") << 1 << 7 << 2121 << "IP:10.0.0.5:2121" << 2;
    QTest::newRow("serial") << 0 << 1 << 2121 << "rs232" << 3;
    QTest::newRow("other comm type") << 2 << 0 << 2121 << "" << 2;
}

void ReadoutPhase1Test::connectionAndKind()
{
    QFETCH(int, commType);
    QFETCH(int, proto);
    QFETCH(int, port);
    R7KELDiskCacheItem item;
    item.commType = commType;
    item.proto = proto;
    item.ip = "10.0.0.5";
    item.port = port;
    R7KELReadout readout;
    // No phase is run here: both answers come from the item's fields, so no device is needed.
    readout.setItem(item);
    QTEST(readout.connectionString(), "address");
    QTEST(R7KELReadout::sessionKind(proto), "kind");
}

// A queued connection keeps a copy of each argument and needs its meta-type to do so. The type
// must therefore be registered under its name, and the copy must carry every field.
void ReadoutPhase1Test::resultTravelsQueued()
{
    R7KELReadout readout;
    QVERIFY(QMetaType::type("R7KELReadoutResult") != QMetaType::UnknownType);
    // The four numbers differ from one another, so a field that is swapped or dropped by the
    // constructor or the copy shows up.
    const R7KELReadoutResult full(3, 11, "m", "u", 4, 5, true);
    const R7KELReadoutResult copy(full);
    QCOMPARE(copy.status, 3);
    QCOMPARE(copy.code, 11);
    QCOMPARE(copy.message, QString("m"));
    QCOMPARE(copy.uniq, QString("u"));
    QCOMPARE(copy.volid, 4);
    QCOMPARE(copy.devType, 5);
    QVERIFY(copy.skipFm);
    const R7KELReadoutResult none;
    QCOMPARE(none.status, 0);
    QVERIFY(none.message.isEmpty() && none.uniq.isEmpty() && !none.skipFm);
    // The main window connects by the normalised signature.
    QVERIFY(readout.metaObject()->indexOfSignal("finished(R7KELReadoutResult)") >= 0);
    // indexOfSignal returns -1 when nothing matches and expects the normalised form, in which
    // "const QString &" is written as "QString".
    QVERIFY(readout.metaObject()->indexOfSignal("progress(double,QString)") >= 0);
    QVERIFY(readout.metaObject()->indexOfSignal("nextPart(int,QString)") >= 0);
}

// With a description file, the uniq comes from it, and so does the type if Map_id is a string; the
// volume number comes from the medium. Without the file, uniq and type come from the medium too
// and skipFm is set. A medium that cannot be used ends the phase with status 2.
void ReadoutPhase1Test::identifies_data()
{
    QTest::addColumn<QByteArray>("ecrData"); // empty: no file
    QTest::addColumn<QString>("mediumName");
    QTest::addColumn<QByteArray>("medium");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("uniq");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("volid");
    QTest::addColumn<bool>("skipFm");
    // Of these arguments, 104 comes back as the device type, 3 as the volume number and the text
    // as the uniq, wherever the medium is the source.
    const QByteArray medium = testkit::mediumDescription(5, 104, 3, "MED00000000001", 1);
    // The map id is trimmed before it is converted: " 7 " gives 7, which wins over the medium's
    // 104.
    QTest::newRow("description and travek") << ecr("ABC12345678", "\" 7 \"") << "TRAVEK.DAT" << medium << 0 << 0
                                            << "ABC12345678" << 7 << 3 << false;
    // Unlike the map id, the uniq keeps its outer blanks. The row also serves the medium under its
    // other accepted name.
    QTest::newRow("uniq kept untrimmed") << ecr(" ABC 1 ", "\"9\"") << "MEDIUM.DAT" << medium << 0 << 0 << " ABC 1 "
                                         << 9 << 3 << false;
    QTest::newRow("no description") << QByteArray() << "MEDIUM.DAT" << medium << 0 << 0 << "MED00000000001" << 104
                                    << 3 << true;
    // A Map_id that is a JSON number is not used, so the type falls back to the medium's 104. The
    // next row has 0 in the medium and gets 0, not 7.
    QTest::newRow("numeric map id") << ecr("ABC12345678", "7") << "TRAVEK.DAT" << medium << 0 << 0 << "ABC12345678"
                                    << 104 << 3 << false;
    QTest::newRow("numeric map id, medium type 0")
        << ecr("ABC12345678", "7") << "TRAVEK.DAT" << testkit::mediumDescription(5, 0, 3, "MED", 1) << 0 << 0
        << "ABC12345678" << 0 << 3 << false;
    // Neither accepted name exists, so the session's own code is handed on.
    QTest::newRow("no medium") << ecr("A", "\"7\"") << "OTHER.DAT" << medium << 2 << int(FSPSession::fspNoSuchEntry)
                               << "" << 0 << 0 << false;
    // The file arrives but is too short to be a description: the transfer succeeded, hence code 0
    // under status 2.
    QTest::newRow("medium 27 bytes") << ecr("A", "\"7\"") << "TRAVEK.DAT" << medium.left(27) << 2 << 0 << "" << 0
                                     << 0 << false;
    // The -1 is 0xFFFFFFFF as an unsigned 32-bit number; as a volume number it is refused in the
    // same way as a short file.
    QTest::newRow("volume 0xFFFFFFFF") << ecr("A", "\"7\"") << "TRAVEK.DAT"
                                       << testkit::mediumDescription(5, 104, -1, "MED", 1) << 2 << 0 << "" << 0 << 0
                                       << false;
}

void ReadoutPhase1Test::identifies()
{
    QFETCH(QByteArray, ecrData);
    QFETCH(QString, mediumName);
    QFETCH(QByteArray, medium);
    QFETCH(int, status);
    testkit::SimTree tree;
    // Without a description, FMEM still exists as an empty directory, so the row tests a missing
    // file and not a missing folder.
    if (!ecrData.isEmpty())
        tree.addFile("FMEM/ECR_DATA.DAT", ecrData, kTime);
    else
        tree.addDir("FMEM", kTime);
    tree.addFile("EJ0/" + mediumName, medium, kTime);
    testkit::DeviceSimulator sim(tree);
    QVERIFY(sim.start(Front::Udp));
    const PhaseRun run = phase1(udpItem(sim));
    QCOMPARE(run.results.size(), 1);
    // Phase 1 reports through its one result alone; progress steps and part changes belong to
    // phase 2.
    QVERIFY(run.progress.isEmpty() && run.parts.isEmpty());
    const R7KELReadoutResult r = run.result();
    QCOMPARE(r.status, status);
    // Code 0 under status 2 means that the medium file was read but its content was refused, and
    // the message then has a second sentence. With another code the transfer itself failed and the
    // message stops after the first.
    if (status == 2 && r.code == 0)
        QCOMPARE(r.message, QString("Błąd odczytu pliku opisu pamięci chronionej. Błąd danych w opisie."));
    else if (status == 2)
        QCOMPARE(r.message, QString("Błąd odczytu pliku opisu pamięci chronionej."));
    else
        QCOMPARE(r.message, QString());
    // In the rows that fail, the remaining columns are only fillers, so the comparison ends with
    // the code.
    if (status == 2) {
        QTEST(r.code, "code");
        return;
    }
    QTEST(r.uniq, "uniq");
    QTEST(r.devType, "type");
    QTEST(r.volid, "volid");
    QTEST(r.skipFm, "skipFm");
    // The volume number is also written back into the worker's item, which began with 0.
    QCOMPARE(run.item.volid, r.volid);
}

void ReadoutPhase1Test::ecrDataVariants_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expect");
    QTest::addColumn<QString>("uniq");
    QTest::addColumn<int>("type");
    // The enum is stored as an int, to match the column's type, and is cast back in the switch of
    // the test.
    for (const testkit::EcrDataVariant &v : testkit::ecrDataVariants())
        QTest::newRow(v.tag) << v.bytes << int(v.expect) << v.uniq << int(v.type);
}

void ReadoutPhase1Test::ecrDataVariants()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expect);
    QFETCH(QString, uniq);
    QFETCH(int, type);
    testkit::SimTree tree;
    tree.addFile("FMEM/ECR_DATA.DAT", bytes, kTime);
    // The medium has type 0 and a uniq of its own, so the test can tell which of the two files a
    // value came from.
    tree.addFile("EJ0/TRAVEK.DAT", testkit::mediumDescription(5, 0, 2, "MEDIUMUNIQ0001", 1), kTime);
    testkit::DeviceSimulator sim(tree);
    QVERIFY(sim.start(Front::Udp));
    const R7KELReadoutResult r = phase1(udpItem(sim)).result();
    switch (testkit::EcrDataVariant::Expect(expect)) {
    case testkit::EcrDataVariant::Ok:
        QCOMPARE(r.status, 0);
        // An empty uniq in the table stands for "taken from the medium".
        QCOMPARE(r.uniq, uniq.isEmpty() ? QString("MEDIUMUNIQ0001") : uniq);
        QCOMPARE(r.devType, type);
        // skipFm stays false even when the uniq came from the medium: what sets it is a missing
        // description file, not an incomplete one.
        QVERIFY(!r.skipFm);
        break;
    case testkit::EcrDataVariant::Malformed:
        QCOMPARE(r.status, 3);
        // The size check demands some text after the prefix, so a message that names no reason
        // fails.
        QVERIFY2(r.message.startsWith("Błąd formatu danych opisu urządzenia. Powód: ")
                     && r.message.size() > QString("Błąd formatu danych opisu urządzenia. Powód: ").size(),
                 qPrintable(r.message));
        break;
    case testkit::EcrDataVariant::EmptyRoot:
        QCOMPARE(r.status, 3);
        QCOMPARE(r.message, QString("Brak danych opisujących urządzenie. Kod: 1"));
        break;
    case testkit::EcrDataVariant::NoEcrData:
        QCOMPARE(r.status, 3);
        QCOMPARE(r.message, QString("Brak danych opisujących urządzenie. Kod: 2"));
        break;
    }
}

// The first two rows fail on the address: "rs232" is refused for a cash frame session with a known
// code, and comm type 2 gives an empty address. The other two have a well-formed address at which
// nobody listens; the code then depends on the system, so it just has to differ from 0.
void ReadoutPhase1Test::sessionFails_data()
{
    QTest::addColumn<int>("commType");
    QTest::addColumn<int>("proto");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<int>("code"); // -1: any non-zero
    QTest::newRow("serial name over cash frames") << 0 << 1 << false << int(FSPSession::fspBadAddress);
    QTest::newRow("no address") << 2 << 0 << false << -1;
    QTest::newRow("closed port, cash frames") << 1 << 1 << true << -1;
    QTest::newRow("closed port, printer frames") << 1 << 2 << true << -1;
}

void ReadoutPhase1Test::sessionFails()
{
    QFETCH(int, commType);
    QFETCH(int, proto);
    QFETCH(bool, closedPort);
    QFETCH(int, code);
    R7KELDiskCacheItem item;
    item.commType = commType;
    item.proto = proto;
    item.ip = "127.0.0.1";
    // The system picks a free port for the server, and the closing brace destroys the server
    // again. When the worker connects, the port is a valid one with no listener.
    if (closedPort) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        item.port = server.serverPort();
    }
    // Both phases open their session in the same way, so each must give the same status and
    // message. The folder check at the end shows that phase 2 leaves no device folder behind when
    // the session fails.
    for (bool phase2 : { false, true }) {
        Cache data;
        auto worker = data.phase2(item);
        const PhaseRun run = runPhase(worker.get(), phase2);
        QCOMPARE(run.results.size(), 1);
        QCOMPARE(run.result().status, 1);
        QCOMPARE(run.result().message, QString("Inicjalizacja sesji nie powiodła się."));
        if (code >= 0)
            QCOMPARE(run.result().code, code);
        else
            QVERIFY(run.result().code != 0);
        QCOMPARE(data.deviceFolders(), QStringList());
    }
}

// Three silent answers on each medium description (the time-out is the only
// result that is retried): status 2 with code 11 after six requests.
void ReadoutPhase1Test::mediumTimesOut()
{
    testkit::SimTree tree;
    tree.addFile("FMEM/ECR_DATA.DAT", ecr("A", "\"7\""), kTime);
    tree.addFile("EJ0/TRAVEK.DAT", testkit::mediumDescription(5, 104, 3, "MED", 1), kTime);
    tree.addFile("EJ0/MEDIUM.DAT", testkit::mediumDescription(5, 104, 3, "MED", 1), kTime);
    testkit::DeviceSimulator sim(tree);
    // Both names are silenced, because an answer under either one would be enough to identify the
    // device. ECR_DATA.DAT is served normally, which leaves the medium as the cause of status 2.
    sim.addFault({ testkit::SimFault::Silence, 1, 0, "EJ0/TRAVEK.DAT", 0, 0 });
    sim.addFault({ testkit::SimFault::Silence, 1, 0, "EJ0/MEDIUM.DAT", 0, 0 });
    QVERIFY(sim.start(Front::Udp));
    // The time-out of 1 instead of 10 keeps the six waits short.
    const R7KELReadoutResult r = phase1(udpItem(sim), 1).result();
    QCOMPARE(r.status, 2);
    QCOMPARE(r.code, int(FSPSession::fspTimeout));
    QCOMPARE(r.message, QString("Błąd odczytu pliku opisu pamięci chronionej."));
    QVERIFY(sim.requestsFor("EJ0/TRAVEK.DAT") >= 3);
    QVERIFY(sim.requestsFor("EJ0/MEDIUM.DAT") >= 3);
}

// Type 1 is a file, 2 a directory, and anything else ends as Other. A file below EJ0 gets the
// volume number in front of its cache path, "3/EJ0/...", while FMEM paths stay as they are, since
// the fiscal memory is not kept per volume.
void ReadoutPhase1Test::scanDecision_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint32>("time");
    QTest::addColumn<int>("decision");
    QTest::addColumn<QString>("cachePath");
    using D = R7KELReadoutScan::Decision;
    // Cached: RECIDX.DAT 100 bytes, its .SIG 10 bytes, one document 50 bytes, all at kTime.
    QTest::newRow("new document") << "EJ0/DOC/0/00/00" << QByteArray("00000001.BIN") << 1 << quint64(50) << kTime
                                  << int(D::Journal) << "3/EJ0/DOC/0/00/00/00000001.BIN";
    QTest::newRow("same document") << "EJ0/DOC/0/00/00" << QByteArray("00000002.BIN") << 1 << quint64(50) << kTime
                                   << int(D::SkipSame) << "3/EJ0/DOC/0/00/00/00000002.BIN";
    // One second is enough to make a document count as changed; the comparison allows no
    // tolerance.
    QTest::newRow("document, other time") << "EJ0/DOC/0/00/00" << QByteArray("00000002.BIN") << 1 << quint64(50)
                                          << kTime + 1 << int(D::Journal) << "3/EJ0/DOC/0/00/00/00000002.BIN";
    // The cached entry is found without regard to case, yet the resulting path keeps the device's
    // spelling.
    QTest::newRow("lower case, same") << "EJ0/doc/0/00/00" << QByteArray("00000002.bin") << 1 << quint64(50) << kTime
                                      << int(D::SkipSame) << "3/EJ0/doc/0/00/00/00000002.bin";
    // For fiscal memory data the time is ignored and the size decides: 100 bytes against 100 is
    // the same file, 101 in the next row is not. A signature compares the time as well, since it
    // can change and keep its length.
    QTest::newRow("fm data, other time") << "FMEM" << QByteArray("RECIDX.DAT") << 1 << quint64(100) << kTime + 7
                                         << int(D::SkipSame) << "FMEM/RECIDX.DAT";
    QTest::newRow("fm data, other size") << "FMEM" << QByteArray("RECIDX.DAT") << 1 << quint64(101) << kTime
                                         << int(D::FiscalMemory) << "FMEM/RECIDX.DAT";
    QTest::newRow("fm signature, other time") << "FMEM" << QByteArray("RECIDX.DAT.SIG") << 1 << quint64(10)
                                              << kTime + 7 << int(D::FiscalMemory) << "FMEM/RECIDX.DAT.SIG";
    // Firmware is recognised by name in either tree, in any case and with various extensions.
    QTest::newRow("firmware, new") << "EJ0" << QByteArray("FIRMWARE.DAT") << 1 << quint64(5) << kTime
                                   << int(D::Blacklisted) << "3/EJ0/FIRMWARE.DAT";
    QTest::newRow("firmware, lower case") << "FMEM" << QByteArray("firmware.old") << 1 << quint64(5) << kTime
                                          << int(D::Blacklisted) << "FMEM/firmware.old";
    // The same-file test comes before the firmware test, so a cached and unchanged firmware file
    // is reported as SkipSame.
    QTest::newRow("firmware, unchanged") << "FMEM" << QByteArray("FIRMWARE.NFE") << 1 << quint64(7) << kTime
                                         << int(D::SkipSame) << "FMEM/FIRMWARE.NFE";
    QTest::newRow("directory") << "EJ0" << QByteArray("DOC") << 2 << quint64(0) << kTime << int(D::Descend) << "";
    // "." is passed over quietly as a directory, but a dot name listed as a file is invalid.
    QTest::newRow("dot directory") << "EJ0" << QByteArray(".") << 2 << quint64(0) << kTime << int(D::Dots) << "";
    QTest::newRow("dot file") << "EJ0" << QByteArray("..") << 1 << quint64(0) << kTime << int(D::Invalid) << "";
    // Names become parts of paths, so separators of both kinds, control characters and empty names
    // are refused, for directories as well as files.
    QTest::newRow("slash") << "EJ0" << QByteArray("../x") << 1 << quint64(1) << kTime << int(D::Invalid) << "";
    QTest::newRow("backslash") << "FMEM" << QByteArray("a\\b") << 1 << quint64(1) << kTime << int(D::Invalid) << "";
    QTest::newRow("control character") << "EJ0" << QByteArray("a\nb") << 2 << quint64(0) << kTime << int(D::Invalid)
                                       << "";
    QTest::newRow("empty") << "EJ0" << QByteArray() << 1 << quint64(0) << kTime << int(D::Invalid) << "";
    // The depth is counted below the root: "8" inside EJ0/1/2/3/4/5/6/7 is the eighth level and is
    // still entered, while "9" one level down is not.
    QTest::newRow("level 8") << "EJ0/1/2/3/4/5/6/7" << QByteArray("8") << 2 << quint64(0) << kTime << int(D::Descend)
                             << "";
    QTest::newRow("level 9") << "EJ0/1/2/3/4/5/6/7/8" << QByteArray("9") << 2 << quint64(0) << kTime
                             << int(D::TooDeep) << "";
    QTest::newRow("other type") << "EJ0" << QByteArray("x") << 3 << quint64(0) << kTime << int(D::Other) << "";
}

void ReadoutPhase1Test::scanDecision()
{
    QFETCH(QString, directory);
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(quint64, size);
    QFETCH(quint32, time);
    // classify works on this map alone and needs neither an archive nor a session.
    QMap<QString, CacheEntryInfo> entries;
    entries.insert("FMEM/RECIDX.DAT", { 100, kTime });
    entries.insert("FMEM/RECIDX.DAT.SIG", { 10, kTime });
    entries.insert("FMEM/FIRMWARE.NFE", { 7, kTime });
    entries.insert("3/EJ0/DOC/0/00/00/00000002.BIN", { 50, kTime });
    // fromLatin1 maps each byte to one character, so control characters and backslashes reach
    // classify unchanged.
    const FSPEntry entry(time, QString::fromLatin1(name), type, size);
    const R7KELReadoutScan::Outcome out = R7KELReadoutScan::classify(directory, entry, 3, entries);
    QTEST(int(out.decision), "decision");
    // The path is left unchecked for Descend; for the other decisions it must match the table, the
    // empty ones included.
    if (out.decision != R7KELReadoutScan::Decision::Descend)
        QTEST(out.cachePath, "cachePath");
}

void ReadoutPhase1Test::fetchListKeepsFiles_data()
{
    QTest::addColumn<QStringList>("paths");
    // Letters such as Ż and Ł lie outside Latin-1, so this name cannot be stored with one byte per
    // character.
    const QString polish = QString::fromUtf8("EJ0/ŻÓŁW/źdźbło.BIN");
    // A high surrogate without its partner is not valid UTF-16 and would not survive a trip
    // through UTF-8; the list must give it back as it was.
    QString loneSurrogate = QStringLiteral("EJ0/A");
    loneSurrogate.append(QChar(0xD800));
    // Longer than a 16-bit length could say.
    const QString longName = QStringLiteral("EJ0/") + QString(70000, QLatin1Char('x'));
    // 70006 characters at two bytes each make 140012 bytes, past 65535 in characters and in bytes.
    const QString longWide = QStringLiteral("FMEM/") + QString(70001, QChar(0x0142));
    QTest::newRow("none") << QStringList();
    QTest::newRow("ascii") << QStringList { "FMEM/RECIDX.DAT", "EJ0/DOC/0/00/00/00000001.BIN", "EJ0/x" };
    QTest::newRow("latin-1") << QStringList { QString::fromUtf8("EJ0/éàü/ÿ.BIN"), "EJ0/a" };
    QTest::newRow("wide between narrow") << QStringList { "EJ0/a", polish, "EJ0/bb", polish, "FMEM/c" };
    QTest::newRow("lone surrogate") << QStringList { loneSurrogate, "EJ0/z" };
    QTest::newRow("long names") << QStringList { longName, "EJ0/y", longWide, longName };
    // Blocks of files go back as a whole: two, released exactly at the end of
    // the first, with a wide name on each side of a block boundary.
    QStringList many;
    // The wide names fall on the indexes 0, 16383, 16384 and 32767, the first and last of each
    // block of 16384.
    for (int i = 0; i < 2 * 16384; ++i)
        many << (i % 16384 == 16383 || i % 16384 == 0 ? polish : QStringLiteral("EJ0/DOC/%1.BIN").arg(i));
    QTest::newRow("many") << many;
}

void ReadoutPhase1Test::fetchListKeepsFiles()
{
    QFETCH(QStringList, paths);
    R7KELReadoutFetchList list;
    const auto fill = [&] {
        // The time differs for each file. Sizes alternate between -1 and values from 8589934592 (2
        // to the power of 33) up, so a lost sign or a cut to 32 bits shows.
        for (int i = 0; i < paths.size(); ++i)
            list.append(ToRead { paths.at(i), kTime + quint32(i), i % 2 ? qint64(-1) : (qint64(1) << 33) + i });
    };
    // count() is compared with the full number even when reading starts later, because releasing
    // files does not lower it.
    const auto check = [&](int from) {
        QCOMPARE(list.count(), qint64(paths.size()));
        QCOMPARE(list.isEmpty(), paths.isEmpty());
        for (int i = from; i < paths.size(); ++i) {
            const ToRead file = list.at(i);
            QCOMPARE(file.devicePath, paths.at(i));
            QCOMPARE(file.mtime, kTime + quint32(i));
            QCOMPARE(file.size, i % 2 ? qint64(-1) : (qint64(1) << 33) + i);
        }
    };
    fill();
    check(0);
    // A failing QCOMPARE inside the lambda returns from the lambda only, so the test has to ask
    // here whether to go on.
    if (QTest::currentTestFailed())
        return;
    // What was fetched goes; the rest reads as before, the count stays.
    const int half = paths.size() / 2;
    // For "many" half is 16384, exactly the end of the first block. Entries below half must not be
    // read after this.
    list.releaseBefore(half);
    check(half);
    if (QTest::currentTestFailed())
        return;
    // Unlike releaseBefore, clear sets the count back to 0.
    list.clear();
    QCOMPARE(list.count(), qint64(0));
    QVERIFY(list.isEmpty());
    // Cleared, it takes files as a new list does.
    fill();
    check(0);
}

// This main sets up a QCoreApplication without any GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ReadoutPhase1Test)
#include "tst_readoutphase1.moc"

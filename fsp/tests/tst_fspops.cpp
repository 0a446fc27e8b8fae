// Listing, status, downloads and simple commands against the loopback device,
// including hostile listings and the bounds on listings and files.
#include "FspRig.h"
#include "R7Log.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

using testkit::DeviceSimulator;
using testkit::SimFault;
using testkit::SimOptions;
using testkit::SimTree;
using namespace fsprig;

namespace {

// Lays out one listing record: time and size as big-endian 32-bit numbers, a type byte, the name
// and a zero, padded to a multiple of four. A.BIN takes 9 + 5 + 1 = 15 bytes and is padded to 16.
QByteArray entry(quint32 time, quint32 size, quint8 type, const QByteArray &name)
{
    QByteArray e;
    for (quint32 v : {time, size})
        for (int s = 24; s >= 0; s -= 8)
            e += char(v >> s);
    e += char(type);
    e += name;
    e += '\0';
    while (e.size() % 4)
        e += '\0';
    return e;
}

QByteArray endRecord()
{
    return QByteArray(8, '\0') + QByteArray(4, '\0');
}

// A full block of the given size: the entries, then an 0x2A marker (or zeros when too short).
QByteArray block(const QByteArray &entries, int size)
{
    QByteArray b = entries;
    // The marker sits where a record has its type byte, the ninth, so it needs nine free bytes.
    // The entries must not be longer than size, as nothing is cut off.
    if (size - b.size() >= 9)
        b += QByteArray(8, '\0') + char(0x2A);
    b += QByteArray(size - b.size(), '\0');
    return b;
}

QStringList names(const std::vector<FSPEntry> &entries)
{
    QStringList out;
    for (const FSPEntry &e : entries)
        out << e.name();
    return out;
}

QVector<quint32> positions(const DeviceSimulator &sim, quint8 command)
{
    QVector<quint32> out;
    for (const testkit::SimRequest &r : sim.received())
        if (r.command == command)
            out << r.pos;
    return out;
}

// Accepts only the first few bytes, like a full disk.
class ShortDevice : public QIODevice
{
public:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        // Takes 100 bytes in total: a first write of 1024 returns 100 and the next returns 0, not
        // -1.
        const qint64 n = qMin<qint64>(len, qMax<qint64>(0, 100 - m_written));
        m_written += n;
        return n;
    }

private:
    qint64 m_written = 0;
};

} // namespace

// The tests build their own Rig, a simulator with a session to it, so request counts start from
// zero and a fault set in one test cannot reach another. The counts are kept by command byte: 0x41
// for listing, 0x42 for reading, 0x4D for status and 0x4E for the simple command.
class FspOpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TRAVEK_PROTO_LOOPBACK_ONLY", "1"); }

    void listing_data();
    void listing();
    void listingOfManyBlocks();
    void listingErrorAfterTwoBlocks();
    void listingLimit();
    void listingAppends();

    void download_data();
    void download();
    void downloadErrors_data();
    void downloadErrors();
    void downloadToDevices();

    void status_data();
    void status();
    void simpleCommand();
    void passwordOnWireNotInLog();
};

void FspOpsTest::listing_data()
{
    QTest::addColumn<QByteArray>("raw");        // empty: the generated listing of "EJ0"
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("requests");

    const QByteArray a = entry(Mtime, 17, 1, "A.BIN");
    const QByteArray b = entry(Mtime, 0, 2, "SUB");
    // One short block is also the first: the next position answers with no data.
    QTest::newRow("generated") << QByteArray() << 0 << QStringList{"DOC", "EMPTY", "TRAVEK.DAT"} << 2;
    QTest::newRow("empty, end record first") << endRecord() << 0 << QStringList() << 1;
    // This array is empty but not null, so listing() installs it as a raw listing without bytes. A
    // plain QByteArray() is null and selects the generated listing.
    QTest::newRow("empty, no data") << QByteArray("\x00", 0) << 0 << QStringList() << 1;
    // 1024-byte block, then a 300-byte one: the short block ends the listing.
    QTest::newRow("short last block") << block(a, 1024) + block(b, 300).left(288) + endRecord() << 0
                                      << QStringList{"A.BIN", "SUB"} << 2;
    // A header that would start 8 bytes before the block's end is not read.
    QByteArray tail = a;
    // Fills the block to exactly 1016 bytes: A.BIN takes 16, four names of 200 characters take 212
    // each, which makes 864, and a last name of 142 takes 152. The 10 subtracted is nine header
    // bytes and the closing zero.
    while (tail.size() < 1016)
        tail += entry(Mtime, 1, 1, QByteArray(1016 - tail.size() - 10 > 200 ? 200 : 1016 - tail.size() - 10, 'x'));
    QTest::newRow("header 8 bytes before block end")
        << tail.left(1016) + QByteArray(8, '\x01') + b + endRecord() << 0 << QStringList() << 2;
    // The marker ends its block and not the listing, so the second block is still asked for.
    QTest::newRow("0x2A block") << block(QByteArray(), 1024) + a + endRecord() << 0 << QStringList{"A.BIN"} << 2;
    // The entry read before the damaged one is kept although the result is 13.
    QTest::newRow("unterminated name") << a + entry(Mtime, 1, 1, "X").left(10) + QByteArray("YYYYYY") << 13
                                       << QStringList{"A.BIN"} << 2;
}

void FspOpsTest::listing()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, result);
    QFETCH(QStringList, expected);
    QFETCH(int, requests);

    SimTree tree = deviceTree();
    if (!raw.isNull())
        tree.setRawListing("EJ0", raw);
    Rig rig(tree);
    QVERIFY(rig.open());
    std::vector<FSPEntry> entries;
    QCOMPARE(rig.session.fsp_get_dirlisting("EJ0", entries), result);
    QStringList got = names(entries);
    // The filler names of this row are not in the expected column, so the last name alone is
    // checked.
    if (QByteArray(QTest::currentDataTag()) == "header 8 bytes before block end") {
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.last(), QString("SUB")); // the walk went on in the next block
        QCOMPARE(rig.sim.requests(0x41), quint64(requests));
        return;
    }
    QCOMPARE(got, expected);
    QCOMPARE(rig.sim.requests(0x41), quint64(requests));
    if (!expected.isEmpty() && raw.isNull()) {
        QCOMPARE(entries.back().rawTime(), Mtime + 2);
        QCOMPARE(entries.back().type(), 1);
        QCOMPARE(entries.back().size(), quint64(1024));
        QCOMPARE(entries.front().type(), 2);
    }
}

void FspOpsTest::listingOfManyBlocks()
{
    // Blocks of 1022 bytes sit in slots of 1024; every entry is read.
    SimTree tree;
    QStringList expected;
    // A record takes 24 bytes, 9 + 12 + 1 padded, so a 1022-byte block holds at most 42 and 120
    // entries need three blocks. The positions asked for go up by the slot size of 1024, not by
    // the 1022 bytes received.
    for (int i = 0; i < 120; ++i) {
        const QString name = QString("DOC%1.BIN").arg(i, 5, 10, QChar('0'));
        tree.addFile("EJ0/" + name, bytesOf(3, i), Mtime + quint32(i));
        expected << name;
    }
    SimOptions options;
    options.listingBlock = 1022;
    Rig rig(tree, options);
    QVERIFY(rig.open());
    std::vector<FSPEntry> entries;
    QCOMPARE(rig.session.fsp_get_dirlisting("EJ0", entries), 0);
    QCOMPARE(names(entries), expected);
    QCOMPARE(positions(rig.sim, 0x41), (QVector<quint32>{0, 1024, 2048}));
    QCOMPARE(entries.front().modTime(), QDateTime(QDate(2020, 7, 4), QTime(4, 5, 20), Qt::UTC));
    QCOMPARE(entries.front().rawTime(), Mtime);
}

void FspOpsTest::listingErrorAfterTwoBlocks()
{
    SimTree tree;
    for (int i = 0; i < 200; ++i)
        tree.addFile(QString("EJ0/F%1").arg(i, 4, 10, QChar('0')), "x", Mtime); // 16 bytes an entry
    Rig rig(tree);
    // Fails the third listing request once. Two blocks of 64 records give 128 of the 200 entries,
    // and the result is still 0, so a caller cannot tell from it that the listing is incomplete.
    rig.sim.addFault({SimFault::ErrorReply, 3, 0x41, "EJ0", 1, 0});
    QVERIFY(rig.open());
    std::vector<FSPEntry> entries;
    QCOMPARE(rig.session.fsp_get_dirlisting("EJ0", entries), 0);
    QCOMPARE(int(entries.size()), 128);
    QCOMPARE(entries.front().name(), QString("F0000"));

    tree.refuseListing("EJ0");
    rig.sim.setTree(tree);
    entries.clear();
    // With no block read at all the result is 12, the same for a refused folder and a missing one.
    QCOMPARE(rig.session.fsp_get_dirlisting("EJ0", entries), 12);
    QCOMPARE(rig.session.fsp_get_dirlisting("NOPE", entries), 12);
    QVERIFY(entries.empty());
}

void FspOpsTest::listingLimit()
{
    // Full blocks for ever, never an end record: the listing stops at the cap.
    QByteArray raw;
    for (int i = 0; i < 100; ++i)
        raw += block(entry(Mtime, quint32(i), 1, QByteArray("N") + QByteArray::number(i)), 1024);
    SimTree tree = deviceTree();
    tree.setRawListing("EJ0", raw);
    Rig rig(tree);
    QVERIFY(rig.open());
    // The cap is compared after a block is taken: 64 blocks make exactly 65536 bytes and pass, the
    // 65th goes over. Its entry, N64, is kept and the result is 13.
    rig.d().listingCap = 64 * 1024;
    std::vector<FSPEntry> entries;
    QCOMPARE(rig.session.fsp_get_dirlisting("EJ0", entries), 13);
    QCOMPARE(rig.sim.requests(0x41), quint64(65));
    QCOMPARE(int(entries.size()), 65);
    QCOMPARE(entries.back().name(), QString("N64"));
}

void FspOpsTest::listingAppends()
{
    Rig rig;
    QVERIFY(rig.open());
    // A listing adds to the vector without clearing it, so a caller who reuses one and wants a
    // fresh listing must clear it first.
    std::vector<FSPEntry> entries{FSPEntry(1, "kept", 1, 1)};
    QCOMPARE(rig.session.fsp_get_dirlisting("FMEM", entries), 0);
    QCOMPARE(names(entries), (QStringList{"kept", "ECR_DATA.DAT", "RECIDX.DAT"}));
    QCOMPARE(rig.session.fsp_get_dirlisting("/", entries), 0);
    QCOMPARE(names(entries).mid(3), (QStringList{"EJ0", "FMEM"}));
}

void FspOpsTest::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("statRequests");
    QTest::addColumn<int>("readRequests");

    // The first block sets the size to expect, and a stream ends at a smaller one: 2065 bytes take
    // 1024 + 1024 + 17, three reads. A 17-byte file needs a second, empty read, since its one
    // block is also the first. With the status asked first the reads go on until an empty one,
    // which makes four for 2065 bytes.
    QTest::newRow("2065 stream") << "FMEM/RECIDX.DAT" << true << 0 << 0 << 3;
    QTest::newRow("2065 status first") << "FMEM/RECIDX.DAT" << false << 0 << 1 << 4;
    QTest::newRow("17 stream") << "FMEM/ECR_DATA.DAT" << true << 0 << 0 << 2;
    QTest::newRow("1024 stream") << "EJ0/TRAVEK.DAT" << true << 0 << 0 << 2;
    QTest::newRow("1023 stream") << "EJ0/DOC/0/00/00/00000001.BIN" << true << 0 << 0 << 2;
    QTest::newRow("2048 status first") << "EJ0/DOC/0/00/00/00000003.BIN" << false << 0 << 1 << 3;
    QTest::newRow("empty stream") << "EJ0/DOC/0/00/00/00000004.BIN" << true << 0 << 0 << 1;
    // From 1000 on, 1065 bytes remain: 1024 + 41, two reads.
    QTest::newRow("start offset") << "FMEM/RECIDX.DAT" << true << 1000 << 0 << 2;
}

void FspOpsTest::download()
{
    QFETCH(QString, path);
    QFETCH(bool, stream);
    QFETCH(int, start);
    QFETCH(int, statRequests);
    QFETCH(int, readRequests);

    Rig rig;
    QVERIFY(rig.open());
    QByteArray got;
    QBuffer buffer(&got);
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(rig.session.fsp_get_file(path, &buffer, stream, start), 0);
    QCOMPARE(got, deviceTree().file(path).mid(start));
    QCOMPARE(rig.sim.requests(0x4D), quint64(statRequests));
    QCOMPARE(rig.sim.requests(0x42), quint64(readRequests));
}

void FspOpsTest::downloadErrors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("readRequests");

    const QString f2048 = "EJ0/DOC/0/00/00/00000003.BIN";
    // A block gets one try and three retries. Three errors, then 1024, 1024 and an empty read make
    // six requests; a fourth error in a row gives 14 with nothing written.
    QTest::newRow("three retries then data") << int(SimFault::ErrorReply) << 1 << 3 << f2048 << true << 0 << 2048 << 6;
    QTest::newRow("four error replies") << int(SimFault::ErrorReply) << 1 << 4 << f2048 << true << 14 << 0 << 4;
    // After two good blocks the read past the end fails four times, six requests in both rows. A
    // stream takes this as the end of the file and returns 0. With the status asked first it is
    // 14, and the 2048 bytes already written stay in the device.
    QTest::newRow("error past end, stream") << int(SimFault::ErrorPastEof) << 1 << 0 << f2048 << true << 0 << 2048 << 6;
    QTest::newRow("error past end, status first") << int(SimFault::ErrorPastEof) << 1 << 0 << f2048 << false << 14 << 2048
                                                   << 6;
    // Cut short in the middle: still 0, with fewer bytes than listed.
    QTest::newRow("short block, stream") << int(SimFault::ShortBlock) << 2 << 1 << f2048 << true << 0 << 1536 << 2;
    // Kind -1 sets no fault. A stream finds out about the missing file through four failed reads;
    // the status request finds out first and returns 8 without a read.
    QTest::newRow("missing file") << -1 << 1 << 0 << QString("EJ0/NONE") << true << 14 << 0 << 4;
    QTest::newRow("missing file, status first") << -1 << 1 << 0 << QString("EJ0/NONE") << false << 8 << 0 << 0;
}

void FspOpsTest::downloadErrors()
{
    QFETCH(int, kind);
    QFETCH(int, at);
    QFETCH(int, times);
    QFETCH(QString, path);
    QFETCH(bool, stream);
    QFETCH(int, result);
    QFETCH(int, bytes);
    QFETCH(int, readRequests);

    Rig rig;
    if (kind >= 0)
        rig.sim.addFault({SimFault::Kind(kind), quint64(at), 0x42, path, times, 0});
    QVERIFY(rig.open());
    QByteArray got;
    QBuffer buffer(&got);
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(rig.session.fsp_get_file(path, &buffer, stream, 0), result);
    QCOMPARE(got.size(), bytes);
    // What arrived must be a true prefix of the file, so a block written twice after a retry would
    // show here.
    QCOMPARE(got, deviceTree().file(path).left(bytes));
    QCOMPARE(rig.sim.requests(0x42), quint64(readRequests));
}

void FspOpsTest::downloadToDevices()
{
    Rig rig;
    QVERIFY(rig.open());
    ShortDevice shortDevice;
    shortDevice.open(QIODevice::WriteOnly);
    QCOMPARE(rig.session.fsp_get_file("FMEM/RECIDX.DAT", &shortDevice, true, 0), 21);

    QTemporaryDir dir;
    const QString local = dir.filePath("recidx.dat");
    QCOMPARE(rig.session.fsp_get_file("FMEM/RECIDX.DAT", local, false), 0);
    QFile file(local);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), deviceTree().file("FMEM/RECIDX.DAT"));
    // The folder does not exist, so the local file cannot be created; that gives 15, while a
    // device that takes too few bytes gives 21.
    QCOMPARE(rig.session.fsp_get_file("FMEM/RECIDX.DAT", dir.filePath("no/such/folder/x"), true), 15);
}

void FspOpsTest::status_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("size");

    QTest::newRow("file") << "FMEM/RECIDX.DAT" << -1 << 0 << 1 << quint64(2065);
    QTest::newRow("folder") << "EJ0/DOC" << -1 << 0 << 2 << quint64(0);
    QTest::newRow("missing") << "EJ0/NONE" << -1 << 8 << 0 << quint64(0);
    // An error reply gives 64, while a reply cut short gives 8, the same as a missing path.
    QTest::newRow("error reply") << "FMEM/RECIDX.DAT" << int(SimFault::ErrorReply) << 64 << 0 << quint64(0);
    QTest::newRow("short reply") << "FMEM/RECIDX.DAT" << int(SimFault::ShortBlock) << 8 << 0 << quint64(0);
}

void FspOpsTest::status()
{
    QFETCH(QString, path);
    QFETCH(int, fault);
    QFETCH(int, result);
    QFETCH(int, type);
    QFETCH(quint64, size);

    Rig rig;
    if (fault >= 0)
        rig.sim.addFault({SimFault::Kind(fault), 1, 0x4D, QString(), 1, 0});
    QVERIFY(rig.open());
    FSPEntry e;
    QCOMPARE(rig.session.fsp_stat(path, e), result);
    if (result == 0) {
        // The entry carries the whole path asked for, unlike the bare names in a listing.
        QCOMPARE(e.name(), path);
        QCOMPARE(e.type(), type);
        QCOMPARE(e.size(), size);
        QVERIFY(e.modTime().isValid());
        QCOMPARE(e.modTime().timeSpec(), Qt::UTC);
    }
}

void FspOpsTest::simpleCommand()
{
    Rig rig;
    rig.sim.addFault({SimFault::ErrorReply, 2, 0x4E, QString(), 1, 0});
    QVERIFY(rig.open());
    QCOMPARE(rig.session.simplecommand("EJ0", 0x4E), 0);
    QCOMPARE(rig.session.simplecommand("EJ0", 0x4E), 64);
    // A name of 1024 characters is refused with 3 before anything is sent, so the count below
    // stays at 2.
    QCOMPARE(rig.session.simplecommand(QString(1024, 'n'), 0x4E), 3);
    QCOMPARE(rig.sim.requests(0x4E), quint64(2));
}

void FspOpsTest::passwordOnWireNotInLog()
{
    QTemporaryDir logDir;
    CGlobalDebugFileHandler::GlobalInitialize();
    CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    sink->setLogfileMode(1);
    sink->setConsoleOutStatus(0);
    sink->SetLogLevel(16);
    sink->Initialize(logDir.path());
    {
        // The inner scope ends the sessions and the simulator before the log is flushed and read,
        // so anything they log while closing is searched too.
        SimOptions options;
        options.password = "Tajne#42";
        Rig rig(deviceTree(), options);
        QVERIFY(rig.open("Tajne#42"));
        std::vector<FSPEntry> entries;
        QCOMPARE(rig.session.fsp_get_dirlisting("FMEM", entries), 0);
        QByteArray got;
        QBuffer buffer(&got);
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(rig.session.fsp_get_file("FMEM/ECR_DATA.DAT", &buffer, false, 0), 0);
        // A request carries the name, a newline, the password and a zero: 4 + 1 + 8 + 1 = 14 bytes
        // here and 17 + 1 + 8 + 1 = 27 below. The explicit sizes bring the closing zero of the
        // literal into the comparison.
        QCOMPARE(rig.sim.received().first().data, QByteArray("FMEM\nTajne#42", 14));
        QCOMPARE(rig.sim.received().last().data, QByteArray("FMEM/ECR_DATA.DAT\nTajne#42", 27));

        FSPSession wrong;
        // Opening succeeds even with a wrong password; the refusal comes with the first listing,
        // as result 12.
        QCOMPARE(wrong.open_session(2, rig.sim.address(DeviceSimulator::Front::Udp), "zle"), 0);
        QCOMPARE(wrong.fsp_get_dirlisting("FMEM", entries), 12);
    }
    sink->flushLogs();
    QFile log(sink->logFileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The sink is shared by the whole process, so its level is set back to 0 before the checks,
    // which may leave the test early.
    sink->SetLogLevel(0);
    // Shows that the 17-byte download was logged at all; with an empty log the two checks below
    // would pass and prove nothing.
    QVERIFY(text.contains("Got: 17 bytes"));
    QVERIFY(!text.contains("Tajne"));
    // A hex dump of the request would hide the password from the plain search above.
    QVERIFY(!text.contains(QByteArray("Tajne#42").toHex()));
}

QTEST_GUILESS_MAIN(FspOpsTest)
#include "tst_fspops.moc"

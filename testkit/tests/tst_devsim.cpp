// The loopback device's own rules: keys, the reply cache, the end of a
// session, faults that hit exactly the request they name, and the counters.
#include "DeviceSimulator.h"
#include "DeviceSimulatorCore.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using testkit::DeviceSimulator;
using testkit::SimFault;
using testkit::SimTree;
namespace simfsp = testkit::simfsp;

namespace {

// A bare UDP client that speaks raw packets.
class Client
{
public:
    // Connecting a UDP socket sends nothing. It fixes the peer, so plain send and recv work
    // without an address and the kernel passes up only datagrams from the simulator's port.
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ~Client() { ::close(m_fd); }

    // QVERIFY leaves its function with a bare return, so it must sit in a void function. A failed
    // send marks the test failed, but ask still goes on to wait for a reply.
    void send(const QByteArray &bytes) { QVERIFY(::send(m_fd, bytes.constData(), size_t(bytes.size()), 0) > 0); }
    // The next datagram, or an empty array after the wait.
    QByteArray receive(int ms = 1000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        // A longer datagram would be cut to 4096 bytes without an error, so replies must stay
        // below that size.
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    // Appends the NUL that ends an FSP name, so "FMEM" travels as five bytes and an empty name as
    // one. An empty result means that no reply came within a second, which is how the tests see a
    // dropped request.
    QByteArray ask(quint8 cmd, quint16 key, quint16 seq, const QByteArray &name, quint32 pos = 0)
    {
        send(simfsp::encodeRequest(cmd, key, seq, pos, name + '\0'));
        return receive();
    }

private:
    int m_fd = -1;
};

// Reports no decoding failure of its own. Tests that must know whether a reply came check the raw
// bytes for emptiness first.
simfsp::Reply decoded(const QByteArray &bytes)
{
    simfsp::Reply r;
    simfsp::decodeReply(bytes, r);
    return r;
}

// The 3000 bytes are chosen for block reads: two full blocks of 1024, then 952, then nothing at
// position 3000. countersAndHook relies on these numbers.
SimTree tree()
{
    SimTree t;
    t.addFile("FMEM/A.DAT", QByteArray(3000, 'a'), 100);
    t.addFile("EJ0/B.DAT", QByteArray(10, 'b'), 200);
    return t;
}

} // namespace

// Qt Test runs each private slot as a separate test. The slots that talk to the device build their
// own simulator and client, so keys, cached replies and counters start fresh and exact counts can
// be expected.
class DevSimTest : public QObject
{
    Q_OBJECT

private slots:
    void keysAndCache();
    void byeForgetsClient();
    void checksumAndLength();
    void faultHitsItsRequest();
    void countersAndHook();
    void treeFromFolder();
    void listingSlots();
};

void DevSimTest::keysAndCache()
{
    DeviceSimulator sim(tree());
    Client c(sim.start(DeviceSimulator::Front::Udp));
    const QByteArray first = c.ask(0x4D, 0x1234, 0x0008, "FMEM/A.DAT"); // any key at first
    QVERIFY(!first.isEmpty());
    QVERIFY(simfsp::fold(0) == 0);
    const simfsp::Reply r = decoded(first);
    QCOMPARE(r.seq, quint16(0x0008));
    // A stat reply carries nine bytes: four of time, four of size and one of type.
    QCOMPARE(r.data.size(), 9);

    // The same key and sequence again: the cached reply, byte for byte.
    QCOMPARE(c.ask(0x4D, 0x1234, 0x0008, "FMEM/A.DAT"), first);
    QCOMPARE(sim.duplicates(), quint64(1));

    // A stale key is dropped; the issued one is answered.
    QVERIFY(c.ask(0x4D, 0x1234, 0x0010, "FMEM/A.DAT", 0).isEmpty());
    QCOMPARE(sim.dropped(), quint64(1));
    // The sequence number is the one just dropped. The request is still answered, so a dropped
    // packet leaves nothing in the reply cache that would block a retry with the right key.
    const QByteArray next = c.ask(0x4D, r.key, 0x0010, "FMEM/A.DAT");
    QVERIFY(!next.isEmpty());
    QVERIFY(decoded(next).key != r.key);
}

// One socket, and so one source port, is used throughout. The device therefore sees the same
// address before and after the bye (0x4A). Without the bye, key 0x7777 would be dropped as stale,
// as in keysAndCache.
void DevSimTest::byeForgetsClient()
{
    DeviceSimulator sim(tree());
    Client c(sim.start(DeviceSimulator::Front::Udp));
    const simfsp::Reply r = decoded(c.ask(0x4D, 1, 8, "FMEM"));
    QVERIFY(!c.ask(0x4A, r.key, 16, QByteArray()).isEmpty());
    QVERIFY(!c.ask(0x4D, 0x7777, 24, "FMEM").isEmpty()); // a new client: any key
    QCOMPARE(sim.requests(0x4A), quint64(1));
}

void DevSimTest::checksumAndLength()
{
    DeviceSimulator sim(tree());
    Client c(sim.start(DeviceSimulator::Front::Udp));
    QByteArray bad = simfsp::encodeRequest(0x4D, 0, 8, 0, "FMEM");
    // Byte 1 of an FSP header is the checksum. Flipping its lowest bit changes it by exactly one
    // and leaves the rest of the packet valid, so only the checksum can be the reason for the
    // drop.
    bad[1] = char(bad.at(1) ^ 1);
    c.send(bad);
    QVERIFY(c.receive(300).isEmpty());
    // 1025 data bytes are one more than the 1024 that an FSP packet may carry. Here encodeRequest
    // gives the packet a good checksum, so the length alone is tested.
    c.send(simfsp::encodeRequest(0x42, 0, 8, 0, QByteArray(1025, 'x')));
    QVERIFY(c.receive(300).isEmpty());
    QCOMPARE(sim.dropped(), quint64(2));
    // Dropped packets count in dropped() but not as requests.
    QCOMPARE(sim.totalRequests(), quint64(0));
}

void DevSimTest::faultHitsItsRequest()
{
    // The lambda is called on the spot to change one option. With strictKeys off, each request
    // below can send key 0 instead of passing on the key from the last reply.
    DeviceSimulator sim(tree(), [] { testkit::SimOptions o; o.strictKeys = false; return o; }());
    // Acts on the second matching request and lasts for two. The requests for FMEM/A.DAT do not
    // match and do not move the count, so the five asks give: first match answered, other file
    // answered, second and third match dropped, fourth answered.
    sim.addFault({SimFault::DropReply, 2, 0x4D, "EJ0/B.DAT", 2, 0});
    Client c(sim.start(DeviceSimulator::Front::Udp));
    QStringList got;
    quint16 seq = 8;
    for (const char *path : {"EJ0/B.DAT", "FMEM/A.DAT", "EJ0/B.DAT", "EJ0/B.DAT", "EJ0/B.DAT"}) {
        got << (c.ask(0x4D, 0, seq, path).isEmpty() ? "-" : "r");
        // Each request needs a new sequence number, since a repeated key and sequence would be
        // answered from the cache. Steps of 8 leave the low three bits clear, which FSP clients
        // use for the retry number.
        seq = quint16(seq + 8);
    }
    QCOMPARE(got, (QStringList{"r", "r", "-", "-", "r"}));

    // Every one from `at` on.
    sim.clearFaults();
    // A count of 0 sets no end to the fault. An error reply carries command 0x40, where a good one
    // echoes the request's command, so 0x42 comes back once and 0x40 from then on.
    sim.addFault({SimFault::ErrorReply, 2, 0x42, QString(), 0, 0});
    QCOMPARE(decoded(c.ask(0x42, 0, 800, "FMEM/A.DAT")).command, quint8(0x42));
    QCOMPARE(decoded(c.ask(0x42, 0, 808, "FMEM/A.DAT")).command, quint8(0x40));
    QCOMPARE(decoded(c.ask(0x42, 0, 816, "FMEM/A.DAT")).command, quint8(0x40));
}

void DevSimTest::countersAndHook()
{
    DeviceSimulator sim(tree());
    QVector<quint32> hooked;
    sim.setRequestHook([&hooked](const testkit::SimRequest &r) { hooked << r.pos; });
    Client c(sim.start(DeviceSimulator::Front::Udp));
    quint16 key = 0;
    for (quint32 pos : {0u, 1024u, 2048u, 3000u}) {
        const simfsp::Reply r = decoded(c.ask(0x42, key, quint16(8 + pos), "FMEM/A.DAT", pos));
        // Expects 1024, 1024, 952 and 0 bytes. A read exactly at the end of the file gets a reply
        // without data, not silence.
        QCOMPARE(r.data.size(), pos < 2048 ? 1024 : pos < 3000 ? 952 : 0);
        // Keys are strict here, so each request must carry the key from the reply before it. Key 0
        // passes at first because the client is still unknown.
        key = r.key;
    }
    QCOMPARE(sim.requests(0x42), quint64(4));
    QCOMPARE(sim.requestsFor("FMEM/A.DAT"), quint64(4));
    // A leading slash makes no difference to the count.
    QCOMPARE(sim.requestsFor("/FMEM/A.DAT"), quint64(4));
    QCOMPARE(sim.totalRequests(), quint64(4));
    QCOMPARE(hooked, (QVector<quint32>{0, 1024, 2048, 3000}));
    QCOMPARE(sim.received().at(1).path, QString("FMEM/A.DAT"));
    sim.resetCounters();
    QCOMPARE(sim.totalRequests(), quint64(0));
    QVERIFY(sim.received().isEmpty());
}

void DevSimTest::treeFromFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("EJ0/DOC"));
    QFile f(dir.filePath("EJ0/DOC/1.BIN"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("one");
    // Closing flushes the bytes to disk, so fromFolder finds the full content and the modification
    // time no longer changes.
    f.close();
    QVERIFY(QFile::link(dir.filePath("EJ0/DOC/1.BIN"), dir.filePath("EJ0/LINK")));
    // One link points inside the folder and one outside. Neither may add a file to the tree, which
    // is why files() must hold just the real one.
    QVERIFY(QFile::link("/etc", dir.filePath("EJ0/OUT")));
    const SimTree t = SimTree::fromFolder(dir.path());
    QCOMPARE(t.files(), QStringList{"EJ0/DOC/1.BIN"});
    QCOMPARE(t.file("EJ0/DOC/1.BIN"), QByteArray("one"));
    QVERIFY(t.node("EJ0/DOC")->dir);
    QCOMPARE(t.node("EJ0/DOC/1.BIN")->mtime, quint32(QFileInfo(f).lastModified().toSecsSinceEpoch()));
}

void DevSimTest::listingSlots()
{
    // Entries never straddle a block; blocks of 1022 bytes sit in 1024-byte slots.
    SimTree t;
    // Three-digit names make the entries equally long: 9 header bytes, 7 of name and a NUL are 17,
    // padded to 20. At most 51 of them (1020 bytes) fit in a block of 1022, so 100 entries need
    // more than one block.
    for (int i = 0; i < 100; ++i)
        t.addFile(QString("D/NAME%1").arg(i, 3, 10, QChar('0')), "x", 1);
    testkit::SimOptions o;
    o.listingBlock = 1022;
    DeviceSimulator sim(t, o);
    Client c(sim.start(DeviceSimulator::Front::Udp));
    quint16 key = 0;
    QByteArray stream;
    for (quint32 pos = 0;; pos += 1024) {
        const simfsp::Reply r = decoded(c.ask(0x41, key, quint16(8 + pos), "D", pos));
        key = r.key;
        QVERIFY(r.data.size() <= 1022);
        // Pads each block to a multiple of four: 1022 bytes get two zeros and become 1024, while a
        // multiple of four gets none. Block n therefore starts at n * 1024 in the stream, which
        // the parser below depends on.
        stream += r.data + QByteArray((4 - r.data.size() % 4) % 4, '\0');
        // A short block is the last one. A missing reply decodes to no data and also ends the
        // loop, so it shows up as a wrong name count and not as an endless run.
        if (r.data.size() < 1022)
            break;
    }
    int names = 0;
    for (int block = 0; block * 1024 < stream.size(); ++block) {
        const QByteArray b = stream.mid(block * 1024, 1022);
        for (int at = 0; at + 9 <= b.size();) {
            // The type byte follows four bytes of time and four of size. Type 0 ends the listing
            // and 0x2A says that the rest of the block holds no entries.
            const uchar type = uchar(b.at(at + 8));
            if (type == 0 || type == 0x2A)
                break;
            const int nul = b.indexOf('\0', at + 9);
            QVERIFY(nul > 0 && nul < 1022);
            ++names;
            // Moves to the next multiple of four after the NUL: with the NUL at 16, (16 + 4) & ~3
            // gives 20.
            at = (nul + 4) & ~3;
        }
    }
    QCOMPARE(names, 100);
}

QTEST_GUILESS_MAIN(DevSimTest)
#include "tst_devsim.moc"

// The FSP packet codec: the protocol's own vectors, and byte-for-byte
// agreement with libfsplib, an independent implementation.
#include "FSPPacket.h"

#include <QtTest>

#include <random>

extern "C" {
#include <fsplib.h>
}

namespace {

// fromHex skips characters that are not hex digits, so a vector may be split or spaced freely
// without changing its bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Builds the reference bytes for sameAsLibfsplib by letting the C library encode the same fields.
// The payload is laid out as on the wire, data first and extra directly behind it. Nothing here
// checks the sizes, so a caller must keep data plus extra within 1024 bytes.
QByteArray libWrite(quint8 cmd, quint16 key, quint16 seq, quint32 pos, const QByteArray &data, const QByteArray &extra)
{
    FSP_PKT p{};
    p.cmd = cmd;
    p.key = key;
    p.seq = seq;
    p.pos = pos;
    p.len = quint16(data.size());
    p.xlen = quint16(extra.size());
    memcpy(p.buf, data.constData(), size_t(data.size()));
    memcpy(p.buf + data.size(), extra.constData(), size_t(extra.size()));
    QByteArray out(FSP_MAXPACKET, '\0');
    const size_t n = fsp_pkt_write(&p, out.data());
    // The buffer starts at the largest packet size and is cut to the length the library reports,
    // so the comparison covers length as well as content.
    out.truncate(int(n));
    return out;
}

} // namespace

class FspPacketTest : public QObject
{
    Q_OBJECT

private slots:
    void vectors();
    void names();
    void readU32();
    void sameAsLibfsplib_data();
    void sameAsLibfsplib();
    void decodesLikeLibfsplib();
};

// Checks both directions against fixed bytes. A packet the client sends adds its total length to
// the checksum, while a device reply does not, so the two directions cannot share one checksum
// rule.
void FspPacketTest::vectors()
{
    FSPPacket bye;
    bye.command = 0x4A;
    QByteArray wire;
    QCOMPARE(bye.toBytes(wire), 0);
    // The checksum is 0x4A for the command plus 12 for the packet length, which gives 0x56.
    QCOMPARE(wire, hex("4A5600000000000000000000"));

    FSPPacket dir;
    dir.command = 0x41;
    dir.key = 0x0012;
    dir.sequence = 0x3450;
    QCOMPARE(dir.setName("FMEM"), 0);
    QCOMPARE(dir.toBytes(wire), 0);
    // The name takes five bytes with its closing zero, hence the length field 0005. The bytes
    // other than the checksum add up to 513, the length of 17 makes 530 or 0x212, and folding the
    // high byte in gives 0x12 + 0x02 = 0x14.
    QCOMPARE(wire, hex("41140012345000050000000046" "4D454D00"));

    FSPPacket reply;
    // A reply sums its bytes alone: 0x41 + 0x34 + 0x34 + 0x50 = 0xF9, with no length added.
    QByteArray in = hex("41F900343450000000000000");
    QCOMPARE(reply.fromBytes(in.constData(), in.size()), 0);
    QCOMPARE(reply.command, quint8(0x41));
    QCOMPARE(reply.key, quint16(0x0034));
    QCOMPARE(reply.sequence, quint16(0x3450));
    // Just the checksum byte changes, so result 2 stands for a bad checksum and not for a bad
    // size.
    in[1] = char(0x05);
    QCOMPARE(reply.fromBytes(in.constData(), in.size()), 2);
    // The size limits are tested one byte outside each end: 11 is one short of the header, and
    // 1037 is one more than 12 + 1024.
    QByteArray eleven(11, '\0');
    QCOMPARE(reply.fromBytes(eleven.constData(), 11), 1);
    QByteArray big(1037, '\0');
    QCOMPARE(reply.fromBytes(big.constData(), 1037), 1);

    // Data length greater than the payload: refused (libfsplib accepts it).
    QByteArray longer = hex("4100000000000005000000000000");
    // Without a correct checksum the packet could be refused for that instead. The sum leaves out
    // byte 1, where the checksum itself goes, and comes to 0x46, so result 1 can come just from
    // the length 5 standing over two payload bytes.
    quint32 sum = 0;
    for (int i = 0; i < longer.size(); ++i)
        sum += i == 1 ? 0 : uchar(longer.at(i));
    longer[1] = char(FSPPacket::foldSum(sum));
    QCOMPARE(reply.fromBytes(longer.constData(), longer.size()), 1);
}

// A name of 1024 characters is accepted by setName, but with its closing zero it takes 1025 bytes
// and toBytes refuses it. One character more is refused by setName itself, and dataLength stays 0.
void FspPacketTest::names()
{
    FSPPacket p;
    QCOMPARE(p.setName(QString(1024, 'a')), 0);
    QCOMPARE(p.dataLength, quint16(1025));
    QByteArray wire;
    QCOMPARE(p.toBytes(wire), 3);
    FSPPacket q;
    QCOMPARE(q.setName(QString(1025, 'a')), 3);
    QCOMPARE(q.dataLength, quint16(0));
    // Latin-1, one byte a character.
    FSPPacket r;
    // The first character, U+0141, has no Latin-1 code and the second, U+00F3, does. Both still
    // take one byte each, and the closing zero makes three.
    QCOMPARE(r.setName(QString::fromUtf8("\xC5\x81\xC3\xB3")), 0);
    QCOMPARE(r.data().size(), 3);
    QCOMPARE(uchar(r.data().at(1)), uchar(0xF3));
}

// Reads are big-endian and need four whole bytes. With five bytes in the buffer, offset 1 is the
// last that fits, and any other offset gives 0. INT_MAX catches a bounds check that adds 4 to the
// offset and overflows.
void FspPacketTest::readU32()
{
    FSPPacket p;
    p.buffer = hex("0102030405");
    QCOMPARE(p.readU32(0), 0x01020304u);
    QCOMPARE(p.readU32(1), 0x02030405u);
    QCOMPARE(p.readU32(2), 0u);
    QCOMPARE(p.readU32(-1), 0u);
    QCOMPARE(p.readU32(INT_MAX), 0u);
    QCOMPARE(p.readU32(INT_MIN), 0u);
}

void FspPacketTest::sameAsLibfsplib_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("seq");
    QTest::addColumn<quint32>("pos");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("extraSize");

    const int cmds[] = {0x41, 0x42, 0x4A, 0x4D};
    const int keys[] = {0, 0x8001, 0xFFFF};
    const quint32 poss[] = {0, 1024, 0x80000000u, 0xFFFFFFFFu};
    const int sizes[] = {0, 1, 5, 1023, 1024};
    int row = 0;
    for (int cmd : cmds)
        for (int key : keys)
            for (quint32 pos : poss)
                for (int size : sizes)
                    for (int extra : {0, 7}) {
                        // Drops the sums over 1024, namely 1023 + 7 and 1024 + 7, which would not
                        // fit the payload.
                        if (size + extra > 1024)
                            continue;
                        // Deriving the sequence from the key makes the two differ, as in 0x8001
                        // with 0x70F9, so swapped fields would show up.
                        QTest::addRow("%d", row++) << cmd << key << (key ^ 0xF0F8) << pos << size << extra;
                    }
}

void FspPacketTest::sameAsLibfsplib()
{
    QFETCH(int, cmd);
    QFETCH(int, key);
    QFETCH(int, seq);
    QFETCH(quint32, pos);
    QFETCH(int, dataSize);
    QFETCH(int, extraSize);

    QByteArray data(dataSize, '\0');
    // Because 31 is odd, 256 bytes in a row all differ, so a shifted or swapped byte cannot go
    // unnoticed.
    for (int i = 0; i < dataSize; ++i)
        data[i] = char(i * 31 + 7);
    const QByteArray extra(extraSize, char(0xEE));
    FSPPacket p;
    p.command = quint8(cmd);
    p.key = quint16(key);
    p.sequence = quint16(seq);
    p.position = pos;
    p.dataLength = quint16(dataSize);
    p.extraLength = quint16(extraSize);
    p.buffer = data + extra;
    QByteArray mine;
    QCOMPARE(p.toBytes(mine), 0);
    QCOMPARE(mine, libWrite(quint8(cmd), quint16(key), quint16(seq), pos, data, extra));
}

// Feeds the same bytes to both decoders and compares first the verdict, then each decoded field.
// The generator has a fixed seed, so a failure can be repeated.
void FspPacketTest::decodesLikeLibfsplib()
{
    // Valid device replies (no length term in the checksum), then mutations of them.
    std::mt19937 rng(7);
    QVector<QByteArray> inputs;
    for (int size : {0, 1, 9, 100, 1024}) {
        QByteArray r(12 + size, '\0');
        for (int i = 0; i < r.size(); ++i)
            r[i] = char(rng());
        // The length must be written after the random fill and before the checksum, which covers
        // it. A size of 1024 becomes the bytes 04 00.
        r[6] = char(size >> 8);
        r[7] = char(size);
        quint32 sum = 0;
        for (int i = 0; i < r.size(); ++i)
            sum += i == 1 ? 0 : uchar(r.at(i));
        r[1] = char(FSPPacket::foldSum(sum));
        inputs << r;
        for (int m = 0; m < 200; ++m) {
            QByteArray x = r;
            const int at = int(rng() % quint32(x.size()));
            // Flips one bit anywhere in the packet, header and checksum included.
            x[at] = char(x.at(at) ^ char(1 << (rng() % 8)));
            inputs << x;
        }
        // One byte short leaves the length field larger than the payload, or the header
        // incomplete. Up to 19 bytes appended become extra data, or push the packet over the size
        // limit.
        inputs << r.left(r.size() - 1) << r + QByteArray(int(rng() % 20), 'z');
    }
    for (int len = 0; len <= 2048; len += 97)
        inputs << QByteArray(len, char(0x41));
    inputs << hex("41F900343450000000000000") << hex("410500343450000000000000");

    int agreed = 0;
    for (const QByteArray &in : inputs) {
        FSPPacket mine;
        const int rc = mine.fromBytes(in.constData(), in.size());
        FSP_PKT lib{};
        const int lrc = fsp_pkt_read(&lib, in.constData(), size_t(in.size()));
        const bool libAccepts = lrc >= 0;
        // The size test comes first because bytes 6 and 7 cannot be read from a shorter input.
        const bool documentedException = libAccepts && in.size() >= 12
            && ((uchar(in.at(6)) << 8) | uchar(in.at(7))) > in.size() - 12;
        if (documentedException) {
            QCOMPARE(rc, 1);
            continue;
        }
        // The two decoders use different error codes, so just acceptance is compared.
        QCOMPARE(rc == 0, libAccepts);
        if (rc == 0) {
            QCOMPARE(mine.command, quint8(lib.cmd));
            QCOMPARE(mine.key, quint16(lib.key));
            QCOMPARE(mine.sequence, quint16(lib.seq));
            QCOMPARE(mine.position, quint32(lib.pos));
            QCOMPARE(mine.dataLength, quint16(lib.len));
            QCOMPARE(mine.extraLength, quint16(lib.xlen));
            QCOMPARE(mine.buffer, QByteArray(reinterpret_cast<const char *>(lib.buf), lib.len + lib.xlen));
            ++agreed;
        }
    }
    // Six is the five generated replies plus the fixed one ending the list. Without this floor the
    // test would also pass if both decoders refused everything.
    QVERIFY(agreed >= 6); // every valid reply; mutations are refused by both
}

QTEST_GUILESS_MAIN(FspPacketTest)
#include "tst_fsppacket.moc"

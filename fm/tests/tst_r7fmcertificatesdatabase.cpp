/*
 * Checks how a certificate file is split into entries, how they are looked up by offset, and what
 * happens when a second file is parsed into the same object. An entry is a type byte, a four-byte
 * length that counts the five header bytes too, and then the certificate; the key in the map is
 * the offset of the header. The rows of parse_data pair file bytes with the expected map, and
 * parse runs each through a fresh database, comparing the map, the lookups and the log. The last
 * two tests cover a lookup that misses and repeated parsing.
 */
#include "R7fmCertificatesDatabase.h"

#include "FmRecords.h"
#include "LogCapture.h"
#include "StderrCapture.h"

#include <QtTest>

using testkit::CertDatWriter;

// The expected map travels through the test table as a column, so addColumn and QFETCH need its
// type known to the meta-type system.
Q_DECLARE_METATYPE(R7fmCertificatesDatabase::CertMap)

namespace {

// Neighbouring bytes differ by 7, so a certificate cut out one byte too early or too late does not
// compare equal. With seed 1 the bytes run 1, 8, 15 and so on, wrapping at 256.
QByteArray filler(int size, char seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + i * 7);
    return out;
}

const QByteArray cert800 = filler(800, 1);
const QByteArray cert1200 = filler(1200, 2);

R7fmCertificatesDatabase::CertMap twoCertificates()
{
    R7fmCertificatesDatabase::CertMap map;
    map.insert(0, qMakePair(R7fmCertificatesDatabase::certDeviceTls, cert800));
    // The second key is the size of the whole first entry: 5 header bytes plus 800 bytes of
    // certificate make 805.
    map.insert(805, qMakePair(R7fmCertificatesDatabase::certDeviceJson, cert1200));
    return map;
}

} // namespace

class CertificatesDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<R7fmCertificatesDatabase::CertMap>("expected");
        QTest::addColumn<bool>("bigEndianLine");
        QTest::addColumn<QString>("damagedLine");

        using DB = R7fmCertificatesDatabase;
        const auto two = twoCertificates();
        QTest::newRow("empty file") << QByteArray() << DB::CertMap() << false << QString();

        // The hand-made headers of the two-certificate file, lengths 805 and 1205.
        const QByteArray le = QByteArray::fromHex("0025030000") + cert800 + QByteArray::fromHex("01b5040000") + cert1200;
        const QByteArray be = QByteArray::fromHex("0000000325") + cert800 + QByteArray::fromHex("01000004b5") + cert1200;
        QTest::newRow("little-endian, hand-made") << le << two << false << QString();
        QTest::newRow("big-endian, hand-made") << be << two << true << QString();
        // The same map must come out of the writer's bytes as out of the hand-made ones, because
        // the later rows rely on the writer for their input.
        QTest::newRow("writer agrees, little-endian")
            << CertDatWriter(false).entry(0, cert800).entry(1, cert1200).bytes() << two << false << QString();

        // This replaces the older rule that erased space read in the first pass
        // turns a little-endian file big-endian: erased slots are skipped there too.
        QTest::newRow("little-endian, erased tail") << le + QByteArray(40, char(0xFF)) << two << false << QString();
        QTest::newRow("big-endian, erased tail") << be + QByteArray(40, char(0xFF)) << two << true << QString();

        // An empty slot takes up only its five header bytes and its length of 1234 is not
        // followed, so the second certificate starts at 805 + 5 = 810.
        DB::CertMap afterSlot;
        afterSlot.insert(0, qMakePair(DB::certDeviceTls, cert800));
        afterSlot.insert(810, qMakePair(DB::certDeviceJson, cert1200));
        QTest::newRow("empty slot between, any length")
            << CertDatWriter(true).entry(0, cert800).header(0xFF, 1234).entry(1, cert1200).bytes() << afterSlot << true
            << QString();
        // Two bare headers of five bytes each come first, which puts the certificate at offset 10.
        // Their types are ordinary ones; it is the length of 0 or all ones that makes them slots.
        QTest::newRow("zero and erased lengths are slots")
            << CertDatWriter(false).header(3, 0).header(4, 0xFFFFFFFF).entry(0, cert800).bytes()
            << DB::CertMap { { 10, qMakePair(DB::certDeviceTls, cert800) } } << false << QString();

        DB::CertMap empty5;
        empty5.insert(0, qMakePair(DB::certMakerCa, QByteArray()));
        QTest::newRow("length 5 is an empty certificate")
            << CertDatWriter(false).header(3, 5).bytes() << empty5 << false << QString();

        DB::CertMap first;
        first.insert(0, qMakePair(DB::certDeviceTls, cert800));
        // A length of 3 cannot even cover the header, so parsing ends there and keeps what it has
        // found. The 20 zero bytes behind it must not produce further entries.
        QTest::newRow("length below the header stops")
            << CertDatWriter(false).entry(0, cert800).header(1, 3).raw(QByteArray(20, 0)).bytes() << first << false
            << QStringLiteral("offset 0x325 length 3");
        // The file ends one byte before the second certificate does (1199 of 1200), and the entry
        // is dropped as a whole instead of being stored short.
        QTest::newRow("last entry cut short")
            << CertDatWriter(false).entry(0, cert800).entry(1, cert1200).bytes().left(805 + 5 + 1199) << first
            << false << QStringLiteral("offset 0x325 length 1205");
        // Three bytes are too few for a header, so they add nothing to the map.
        QTest::newRow("stray trailing bytes")
            << CertDatWriter(false).entry(0, cert800).raw("\x01\x02\x03").bytes() << first << false << QString();
        QTest::newRow("unknown type kept by number")
            << CertDatWriter(false).entry(12, cert800).bytes()
            << DB::CertMap { { 0, qMakePair(static_cast<DB::certTypes>(12), cert800) } } << false << QString();
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(R7fmCertificatesDatabase::CertMap, expected);
        QFETCH(bool, bigEndianLine);
        QFETCH(QString, damagedLine);

        // The capture has to exist before parseCertificates runs, since the checks below count the
        // lines written during parsing.
        LogCapture log(10);
        QVERIFY(log.isReady());
        R7fmCertificatesDatabase db;
        testkit::StderrCapture quiet;
        db.parseCertificates(file);

        QCOMPARE(db.count(), expected.size());
        QCOMPARE(db.getCertificates(), expected);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(db.getCertAtOffset(it.key()), it->second);
            QCOMPARE(db.getCertTypeAtOffset(it.key()), it->first);
            // Every stored certificate is exactly the bytes of the file after its header.
            QCOMPARE(file.mid(int(it.key()) + 5, it->second.size()), it->second);
            // The log gives offset and size in hexadecimal and the type in decimal, so the entry
            // at 805 with 1200 bytes shows 325 and 0x4b0. Exactly one such line is expected for
            // each entry.
            QVERIFY(log.matching(QStringLiteral("Found certificate at: %1 of type %2 size 0x%3")
                                     .arg(it.key(), 0, 16)
                                     .arg(int(it->first))
                                     .arg(it->second.size(), 0, 16))
                        .size()
                == 1);
        }
        QCOMPARE(log.matching(QStringLiteral("BigEndian CERT file detected")).size(), bigEndianLine ? 1 : 0);
        // An empty text means the row makes no claim about a damage line, not that none was
        // logged.
        if (!damagedLine.isEmpty())
            QCOMPARE(log.matching(damagedLine).size(), 1);
    }

    void lookupOfAnOffsetWithoutCertificate()
    {
        R7fmCertificatesDatabase db;
        db.parseCertificates(CertDatWriter(false).entry(0, cert800).entry(1, cert1200).bytes());
        // Created after the parsing, so only lines from the two lookups are counted.
        LogCapture log(0);
        testkit::StderrCapture quiet;
        // Offset 806 lies inside the second entry, but a lookup needs the exact header offset,
        // 805. Each of the two getters logs its own miss, hence the count of 2.
        QCOMPARE(db.getCertAtOffset(806), QByteArray());
        QCOMPARE(db.getCertTypeAtOffset(806), R7fmCertificatesDatabase::certEmpty);
        QCOMPARE(log.matching(QStringLiteral("Could not find a certificate at offset 0x326")).size(), 2);
    }

    void secondFileAddsAndReplaces()
    {
        R7fmCertificatesDatabase db;
        db.parseCertificates(CertDatWriter(false).entry(0, cert800).entry(1, cert1200).bytes());
        const QByteArray other = filler(30, 9);
        // Parsing does not clear the map. The new entry at offset 0 replaces the old one, while
        // the entry at 805 stays although the second file is far shorter than that.
        db.parseCertificates(CertDatWriter(false).entry(5, other).bytes());
        QCOMPARE(db.count(), 2);
        QCOMPARE(db.getCertAtOffset(0), other);
        QCOMPARE(db.getCertTypeAtOffset(0), R7fmCertificatesDatabase::certCloudCa);
        QCOMPARE(db.getCertAtOffset(805), cert1200);

        // A value type: a copy keeps its own map.
        R7fmCertificatesDatabase copy = db;
        // Offset 0 is replaced again and one entry lands on a new offset, so the original grows to
        // 3 while the copy made before stays at 2.
        db.parseCertificates(CertDatWriter(false).entry(6, other).erased(5).entry(7, other).bytes());
        QCOMPARE(copy.count(), 2);
        QCOMPARE(db.count(), 3);
    }
};

QTEST_GUILESS_MAIN(CertificatesDatabaseTest)
#include "tst_r7fmcertificatesdatabase.moc"

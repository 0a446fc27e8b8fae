/*
 * Checks R7KELTravekDat against hex literals that serve as the common reference: reading from a
 * byte array and from a stream, the testkit writer, and conversion to and from JSON. Qt Test calls
 * a method ending in _data first, then runs the test of the same name once for each row it added.
 * The tests build their own objects and share only the constant literals, so their order does not
 * matter.
 */
#include "Files.h"
#include "MediumDescription.h"
#include "R7KELTravekDat.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The committed files under data/ were made from these literals with xxd -r -p.
const char kV3[] = "0003000000650000000741424331323334353637383930310000002a";
// Numbers are big-endian. The first 28 bytes are version (2), devtype (4), volid (4), uniq (14)
// and firstdoc (4), as in version 3; version 4 appends no_ewid (14), nip (10) and workmode (2),
// which makes 54.
const char kV4[] = "000400000066000000024142433132333435363738393032000000014142432f31322f3334353637380035323530"
                   "3030313030390102";
// Version 5 appends a 64-byte soft_version to the version 4 layout, 54 + 64 = 118 bytes; the text
// fills 20 of them and NULs the other 44.
const char kV5[] = "000500000067000000034142433132333435363738393033000003e85245473030303030303030303031313233343536"
                   "333231380003465720322e31342e37206275696c64203038313500000000000000000000000000000000000000000000"
                   "00000000000000000000000000000000000000000000";
// One byte short of the 28 that the smallest description needs.
const char kShort27[] = "000300000065000000074142433132333435363738393031000000";
// A volid of all one bits reads as -1, which is also the value of an object that was never filled.
const char kVolidFF[] = "000300000065ffffffff414243313233343536373839303100000000";
const char kUniqNul[] = "00030000006500000009313233343536373800000000000000000005";

// The data is set before opening because QBuffer ignores setData while it is open.
R7KELTravekDat fromStream(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    R7KELTravekDat description;
    buffer >> description;
    return description;
}

// A QString counts NULs in its length and in comparisons, while a plain literal ends at its first
// NUL, so expected padding has to be appended this way.
QString nuls(int n)
{
    return QString(n, QChar(0));
}

} // namespace

class KelTravekDatTest : public QObject
{
    Q_OBJECT
private slots:
    void fixturesMatchLiterals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("hex");
        // The column holds a QByteArray, so the literal is wrapped; a bare one would be added as a
        // QString and not match the column type.
        QTest::newRow("v3") << "medium-v3.bin" << QByteArray(kV3);
        QTest::newRow("v4") << "medium-v4.bin" << QByteArray(kV4);
        QTest::newRow("v5") << "medium-v5.bin" << QByteArray(kV5);
        QTest::newRow("27") << "medium-27.bin" << QByteArray(kShort27);
        QTest::newRow("ff") << "medium-volid-ff.bin" << QByteArray(kVolidFF);
        QTest::newRow("nul") << "medium-uniq-nul.bin" << QByteArray(kUniqNul);
    }
    void fixturesMatchLiterals()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, hex);
        const QByteArray bytes =
            testkit::readWholeFile(testkit::sourceDir() + QStringLiteral("/protmem/tests/data/") + file);
        // toHex writes lower-case digits without separators, so the literals must be written the
        // same way even though fromHex would accept other forms.
        QCOMPARE(bytes.toHex(), hex);
    }

    void readsEveryVersion_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("devtype");
        QTest::addColumn<int>("volid");
        QTest::addColumn<QString>("uniq");
        QTest::addColumn<int>("firstdoc");
        QTest::addColumn<QString>("noEwid");
        QTest::addColumn<QString>("nip");
        QTest::addColumn<int>("workmode");
        QTest::addColumn<QString>("softVersion");

        QTest::newRow("v3, 28 bytes") << QByteArray::fromHex(kV3) << true << 3 << 0x65 << 7 << "ABC12345678901" << 42
                                      << "" << "" << 0 << "";
        // The 13-character no_ewid keeps its one padding NUL, since the reader does not trim. The
        // last two bytes, 01 02, make the workmode 0x102.
        QTest::newRow("v4, 54 bytes") << QByteArray::fromHex(kV4) << true << 4 << 0x66 << 2 << "ABC12345678902" << 1
                                      << QStringLiteral("ABC/12/345678") + nuls(1) << "5250001009" << 0x102 << "";
        QTest::newRow("v5, 118 bytes") << QByteArray::fromHex(kV5) << true << 5 << 0x67 << 3 << "ABC12345678903"
                                       << 1000 << "REG00000000001" << "1234563218" << 3
                                       << QStringLiteral("FW 2.14.7 build 0815") + nuls(44);
        // The other fields are still read; only the volid of -1 makes the object invalid.
        QTest::newRow("volid FF FF FF FF") << QByteArray::fromHex(kVolidFF) << false << 3 << 0x65 << -1
                                           << "ABC12345678901" << 0 << "" << "" << 0 << "";
        QTest::newRow("uniq with NULs") << QByteArray::fromHex(kUniqNul) << true << 3 << 0x65 << 9
                                        << QStringLiteral("12345678") + nuls(6) << 5 << "" << "" << 0 << "";
        // 40 bytes hold the 28 common ones and 12 of no_ewid. The missing rest reads as zeros,
        // giving two NULs, a nip of 10 NULs, workmode 0 and 64 NULs, and the object still counts
        // as valid.
        QTest::newRow("v5 cut to 40 bytes") << QByteArray::fromHex(kV5).left(40) << true << 5 << 0x67 << 3
                                            << "ABC12345678903" << 1000 << QStringLiteral("REG000000000") + nuls(2)
                                            << nuls(10) << 0 << nuls(64);
        // Below 28 bytes nothing is taken over: the fields keep their defaults, with version 1,
        // volid -1 and empty texts rather than NULs.
        QTest::newRow("27 bytes") << QByteArray::fromHex(kShort27) << false << 1 << 0 << -1 << "" << 0 << "" << ""
                                  << 0 << "";
        QTest::newRow("10 bytes") << QByteArray::fromHex(kV3).left(10) << false << 1 << 0 << -1 << "" << 0 << ""
                                  << "" << 0 << "";
        QTest::newRow("empty") << QByteArray() << false << 1 << 0 << -1 << "" << 0 << "" << "" << 0 << "";
    }
    void readsEveryVersion()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // The byte constructor and the stream reader must agree on every input.
        for (const R7KELTravekDat &d : {R7KELTravekDat(bytes), fromStream(bytes)}) {
            QCOMPARE(d.isValid(), valid);
            // QTEST needs the exact type of the column, hence the casts to int.
            QTEST(int(d.version), "version");
            QTEST(int(d.devtype), "devtype");
            QTEST(int(d.volid), "volid");
            QTEST(d.uniq, "uniq");
            QTEST(int(d.firstdoc), "firstdoc");
            QTEST(d.no_ewid, "noEwid");
            QTEST(d.nip, "nip");
            QTEST(int(d.workmode), "workmode");
            QTEST(d.soft_version, "softVersion");
        }
    }

    // A stream that is too short must not change an object that already holds data, not even the
    // fields its 27 bytes would cover.
    void shortStreamLeavesObjectAlone()
    {
        R7KELTravekDat d(QByteArray::fromHex(kV4));
        QBuffer buffer;
        buffer.setData(QByteArray::fromHex(kV3).left(27));
        buffer.open(QIODevice::ReadOnly);
        buffer >> d;
        QCOMPARE(d.volid, 2);
        QCOMPARE(d.version, quint16(4));
        QCOMPARE(d.nip, QStringLiteral("5250001009"));
    }

    // Reading version 3 replaces only the fields that version has. The nip and soft_version of the
    // earlier version 5 data remain, so a reused object can hold a mixture.
    void olderVersionKeepsLaterFields()
    {
        R7KELTravekDat d(QByteArray::fromHex(kV5));
        QBuffer buffer;
        buffer.setData(QByteArray::fromHex(kV3));
        buffer.open(QIODevice::ReadOnly);
        buffer >> d;
        QCOMPARE(d.volid, 7);
        QCOMPARE(d.version, quint16(3));
        QCOMPARE(d.nip, QStringLiteral("1234563218"));
        QCOMPARE(d.soft_version.left(9), QStringLiteral("FW 2.14.7"));
    }

    // Checks the writer without going through the reader, so an error common to both cannot hide.
    // The writer has to pad short texts with NULs: 13 characters to 14 for no_ewid, 20 to 64 for
    // soft_version.
    void writerMatchesHandMadeBytes()
    {
        QCOMPARE(testkit::mediumDescription(3, 0x65, 7, "ABC12345678901", 42), QByteArray::fromHex(kV3));
        QCOMPARE(testkit::mediumDescription(4, 0x66, 2, "ABC12345678902", 1, "ABC/12/345678", "5250001009", 0x102),
                 QByteArray::fromHex(kV4));
        QCOMPARE(testkit::mediumDescription(5, 0x67, 3, "ABC12345678903", 1000, "REG00000000001", "1234563218", 3,
                                            "FW 2.14.7 build 0815"),
                 QByteArray::fromHex(kV5));
    }

    void jsonOfDefault()
    {
        const QJsonObject json = R7KELTravekDat().toJson();
        QCOMPARE(json.value(QStringLiteral("volid")).toInt(), -1);
        QCOMPARE(json.value(QStringLiteral("version")).toInt(), 1);
        // The exact text can be compared because QJsonObject keeps its keys sorted, whatever order
        // they were inserted in.
        QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact),
                 QByteArray("{\"devtype\":0,\"firstdoc\":0,\"nip\":\"\",\"no_ewid\":\"\",\"soft_version\":\"\","
                            "\"uniq\":\"\",\"version\":1,\"volid\":-1,\"workmode\":0}"));
    }

    void jsonRoundTrip()
    {
        const R7KELTravekDat original(QByteArray::fromHex(kV5));
        R7KELTravekDat copy;
        QVERIFY(copy.fromJson(original.toJson()));
        QCOMPARE(copy.toJson(), original.toJson());
        // The padding NULs must survive JSON too: 20 characters of text and 44 NULs.
        QCOMPARE(copy.soft_version.size(), 64);

        const R7KELTravekDat nulUniq(QByteArray::fromHex(kUniqNul));
        // The copy still holds the version 5 values here, so this also shows that uniq is
        // replaced.
        QVERIFY(copy.fromJson(nulUniq.toJson()));
        QCOMPARE(copy.uniq, QStringLiteral("12345678") + nuls(6));
    }

    // The rows expect the result of applying the JSON to an object already filled from kV4.
    // Without version or workmode it is refused and the kV4 values stay; otherwise absent or
    // unusable fields are reset, volid to -1 and uniq to an empty text.
    void fromJsonRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("volid");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("workmode");
        QTest::addColumn<QString>("uniq");
        QTest::newRow("no workmode") << QByteArray(R"({"version":3,"volid":5})") << false << 2 << 4 << 0x102
                                     << "ABC12345678902";
        QTest::newRow("no version") << QByteArray(R"({"workmode":3,"volid":5})") << false << 2 << 4 << 0x102
                                    << "ABC12345678902";
        QTest::newRow("no volid") << QByteArray(R"({"version":3,"workmode":0})") << true << -1 << 3 << 0 << "";
        // A fraction is not rounded: 1.5 counts as no volid at all, as does the text "7" in the
        // next row.
        QTest::newRow("volid not whole") << QByteArray(R"({"version":3,"workmode":0,"volid":1.5})") << true << -1
                                         << 3 << 0 << "";
        QTest::newRow("volid text") << QByteArray(R"({"version":3,"workmode":0,"volid":"7"})") << true << -1 << 3
                                    << 0 << "";
        // 65539 is 0x10003 and leaves 3, 65536 is 0x10000 and leaves 0. A volid of 0 is an
        // ordinary value, and a number given for uniq yields an empty text.
        QTest::newRow("low 16 bits") << QByteArray(R"({"version":65539,"workmode":65536,"volid":0,"uniq":5})")
                                     << true << 0 << 3 << 0 << "";
        QTest::newRow("full") << QByteArray(R"({"version":5,"workmode":2,"volid":9,"uniq":"X"})") << true << 9 << 5
                              << 2 << "X";
    }
    void fromJsonRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        R7KELTravekDat d(QByteArray::fromHex(kV4));
        QCOMPARE(d.fromJson(QJsonDocument::fromJson(json).object()), accepted);
        QTEST(int(d.volid), "volid");
        QTEST(int(d.version), "version");
        QTEST(int(d.workmode), "workmode");
        QTEST(d.uniq, "uniq");
        // Accepted does not mean valid: JSON without a usable volid is taken over, yet leaves an
        // invalid object.
        QCOMPARE(d.isValid(), d.volid != -1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(KelTravekDatTest)
#include "tst_keltravekdat.moc"

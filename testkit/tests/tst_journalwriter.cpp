/*
 * Pins down the bytes written by JournalDocumentWriter and JournalPayload: record headers first,
 * then single fields, then text compared with iconv. Values that do not fit need a process of
 * their own, because they must end the program. For these the test starts its own executable with
 * --misfit and a number, main hands that number to writeMisfit, and the parent looks at the exit
 * and the error output. A normal run goes through main to QTest::qExec.
 */
#include "JournalDocumentWriter.h"
#include "JournalPayload.h"

#include <QProcess>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace

class JournalWriterTest : public QObject
{
    Q_OBJECT
private slots:
    // The records of the hand-made fixtures, byte for byte.
    void recordsMatchHandMadeBytes()
    {
        testkit::JournalDocumentWriter w;
        // A record starts with two 16-bit values, here 0 and the code, and a 16-bit length that
        // includes the six header bytes: 6 + 1 + 4 + 2 = 13 = 0x0D.
        w.record(0x80, testkit::JournalPayload().u8(5).date(0x1A2B3C4D).u16(7));
        w.record('A', QByteArray(153, '\x11'));
        // 256 + 6 = 262 = 0x0106, so this record needs both bytes of the length.
        w.record('t', QByteArray(256, '\x22'));
        QCOMPARE(w.bytes(), hex("00 00 00 80 00 0D 05 1A 2B 3C 4D 00 07") + hex("00 00 00 41 00 9F")
                     + QByteArray(153, '\x11') + hex("00 00 00 74 01 06") + QByteArray(256, '\x22'));

        testkit::JournalDocumentWriter odd;
        // The third argument of record fills the first two bytes. header writes three numbers as
        // given, so a length of 0xFFFF with no matching payload is possible, and raw adds bytes
        // without a header.
        odd.record(0x0A, hex("05 B4 B4 41 00 00"), 0xBEEF).header(1, 2, 3).header(0, 'l', 0xFFFF).raw("xy");
        QCOMPARE(odd.bytes(), hex("BE EF 00 0A 00 0C 05 B4 B4 41 00 00  00 01 00 02 00 03  00 00 00 6C FF FF 78 79"));
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("u8 u16 u32") << testkit::JournalPayload().u8(0xFE).u16(0x0102).u32(0x03040506).data()
                                    << hex("FE 01 02 03 04 05 06");
        QTest::newRow("u32le") << testkit::JournalPayload().u32le(0x000001E0).data() << hex("E0 01 00 00");
        QTest::newRow("date") << testkit::JournalPayload().date(86400).data() << hex("00 01 51 80");
        QTest::newRow("bcd6") << testkit::JournalPayload().bcd6(12345).data() << hex("00 00 00 01 23 45");
        // Negative amounts are ten's complement over the field's digits: 10^12 - 100 =
        // 999999999900.
        QTest::newRow("bcd6 negative") << testkit::JournalPayload().bcd6(-100).data() << hex("99 99 99 99 99 00");
        QTest::newRow("bcd4") << testkit::JournalPayload().bcd4(12345678).data() << hex("12 34 56 78");
        QTest::newRow("bcd4 negative") << testkit::JournalPayload().bcd4(-1).data() << hex("99 99 99 99");
        QTest::newRow("bcd12") << testkit::JournalPayload().bcd12(-1).data() << QByteArray(12, '\x99');
        QTest::newRow("rate codes") << testkit::JournalPayload().rateCode(2300).rateCode(5).rateCode(9999).data()
                                    << hex("23 00 00 05 99 99");
        QTest::newRow("text1250") << testkit::JournalPayload().text1250(QStringLiteral(u"Ąążś"), 6).data()
                                  << hex("A5 B9 BF 9C 00 00");
        QTest::newRow("text1250 of full width") << testkit::JournalPayload().text1250("abc", 3).data() << QByteArray("abc");
        QTest::newRow("latin1") << testkit::JournalPayload().latin1(QStringLiteral(u"é1"), 3).data() << hex("E9 31 00");
        QTest::newRow("bytes and zeros") << testkit::JournalPayload().bytes("ab").zeros(2).data() << hex("61 62 00 00");
    }

    void fields()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
    }

    // iconv, not Qt, is the reference for the Windows-1250 bytes.
    void text1250AgreesWithIconv()
    {
        const QString pangram = QStringLiteral(u"Zażółć gęślą jaźń");
        const QByteArray reference = testkit::iconvTo1250(pangram);
        // 17 characters must give 17 bytes; the width of 20 then leaves three zero bytes of
        // padding.
        QCOMPARE(reference.size(), pangram.size());
        QCOMPARE(testkit::JournalPayload().text1250(pangram, 20).data(), reference + QByteArray(3, '\0'));
    }

    // A field that cannot hold its value stops the test instead of writing
    // something else.
    void misfitsStopTheTest_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("text too long") << 0;
        QTest::newRow("character outside Windows-1250") << 1;
        QTest::newRow("bcd4 out of range") << 2;
        QTest::newRow("rate out of range") << 3;
        QTest::newRow("character outside Latin-1") << 4;
    }

    void misfitsStopTheTest()
    {
        QFETCH(int, which);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--misfit"), QString::number(which) });
        QVERIFY(child.waitForFinished());
        // Either a crash or a non-zero exit code counts as stopping. A misfit that was accepted
        // would reach return 0 in main and fail here.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        QVERIFY(child.readAllStandardError().contains("testkit:"));
    }
};

namespace {

// Each case number belongs to the row with the same number in misfitsStopTheTest_data, and 4 falls
// to default. A new row needs its own case here, or it repeats the Latin-1 check.
void writeMisfit(int which)
{
    testkit::JournalPayload p;
    switch (which) {
    case 0:
        p.text1250("abcd", 3);
        break;
    case 1:
        p.text1250(QStringLiteral(u"日本"), 10);
        break;
    case 2:
        p.bcd4(100000000);
        break;
    case 3:
        p.rateCode(10000);
        break;
    default:
        p.latin1(QStringLiteral(u"ł"), 3);
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before qExec, which would not know the --misfit option. No application object
    // exists on this path.
    if (argc == 3 && qstrcmp(argv[1], "--misfit") == 0) {
        writeMisfit(QByteArray(argv[2]).toInt());
        return 0;
    }
    QCoreApplication app(argc, argv);
    JournalWriterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalwriter.moc"

/*
 * Checks the helpers that turn stored register data into display text, and the decoding of Mazovia
 * bytes into Unicode. Nearly every test is a table of inputs and exact results, with a _data slot
 * that fills the rows and a slot of the same name that runs once for each. The rows fix the edge
 * cases: filler digits, clamped powers, missing pieces and unfinished escape pairs. The codec test
 * differs in that it registers a codec with Qt, which then stays for the whole process.
 */
#include "QMazoviaTextCodec.h"
#include "R7Utils.h"

#include <QtTest>

#include <vector>

// The display-text helpers and the Mazovia codec: pure functions of their input.
class TextUtilsTest : public QObject
{
    Q_OBJECT
private slots:
    void barcodeDigits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");

        // Each half byte holds its digit plus one, and 0 is a filler: 1, 2, 3, A, 0, 0 gives 0, 1,
        // 2, 9 and nothing for the last two.
        QTest::newRow("fillers skipped") << QByteArray::fromHex("123A00") << 6 << "0129";
        // The count is of half bytes, high half first, so 3 ends after the first half of 3A.
        QTest::newRow("odd count stops mid-byte") << QByteArray::fromHex("123A00") << 3 << "012";
        // Values above ten are not rejected but run on past '9' in ASCII: B is '0' + 10, a colon,
        // and F is '0' + 14, a '>'.
        QTest::newRow("nibbles 11-15") << QByteArray::fromHex("BCDEF0") << 6 << ":;<=>";
        QTest::newRow("EAN-13") << QByteArray::fromHex("6A1234567892A0") << 13 << "5901234567819";
        QTest::newRow("zero digits") << QByteArray::fromHex("12") << 0 << "";
    }

    void barcodeDigits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, digits);
        QFETCH(QString, text);
        // The pointer form gets no size, so the buffer must hold enough bytes for the count; the
        // QByteArray form must give the same text.
        QCOMPARE(R7Utils::BarcodetoAscii(reinterpret_cast<const unsigned char *>(bytes.constData()), digits), text);
        QCOMPARE(R7Utils::BarcodetoAscii(bytes, digits), text);
    }

    void barcodeReadsOnlyExistingBytes()
    {
        // Exactly two bytes on the heap: a read of a third would be an ASan report.
        const std::vector<char> exact { 0x12, 0x3A };
        // fromRawData neither copies the bytes nor adds a terminating zero, so a read past the end
        // really leaves the allocation.
        const QByteArray bytes = QByteArray::fromRawData(exact.data(), int(exact.size()));
        QCOMPARE(R7Utils::BarcodetoAscii(bytes, 6), QStringLiteral("0129"));
        QCOMPARE(R7Utils::BarcodetoAscii(bytes, 6), R7Utils::BarcodetoAscii(QByteArray::fromHex("123A00"), 6));
        // Rounding such a count up to whole bytes as an int would overflow; the array's size has
        // to set the limit.
        QCOMPARE(R7Utils::BarcodetoAscii(bytes, INT_MAX), QStringLiteral("0129"));
        QCOMPARE(R7Utils::BarcodetoAscii(bytes, -1), QString());
        QCOMPARE(R7Utils::BarcodetoAscii(QByteArray(), 13), QString());
        QCOMPARE(R7Utils::BarcodetoAscii(nullptr, 13), QString());
    }

    void quantities_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("power");
        QTest::addColumn<QString>("text");

        QTest::newRow("three decimals") << 5250u << false << 3 << "5,250";
        // The decimals go only when all are zero and keep is false, so 5000 gives 5 but 5250 keeps
        // its last zero.
        QTest::newRow("whole drops decimals") << 5000u << false << 3 << "5";
        QTest::newRow("whole kept") << 5000u << true << 3 << "5,000";
        QTest::newRow("small") << 7u << false << 3 << "0,007";
        QTest::newRow("one") << 1000u << false << 3 << "1";
        QTest::newRow("not whole") << 1500u << false << 3 << "1,500";
        QTest::newRow("zeros before the comma stay") << 10000u << false << 3 << "10";
        QTest::newRow("power 0") << 50u << false << 0 << "50";
        QTest::newRow("power 0 kept") << 50u << true << 0 << "50";
        QTest::newRow("zero") << 0u << false << 3 << "0";
        QTest::newRow("largest value") << 4294967295u << false << 3 << "4294967,295";
        QTest::newRow("power 9") << 4294967295u << false << 9 << "4,294967295";
        // The power is held within 0 to 9. 10 to the 9th is the largest power of ten that fits in
        // 32 bits, so 12 gives the same text as 9.
        QTest::newRow("power above 9 clamps") << 4294967295u << false << 12 << "4,294967295";
        QTest::newRow("negative power clamps") << 1234u << true << -5 << "1234";
    }

    void quantities()
    {
        QFETCH(quint32, value);
        QFETCH(bool, keep);
        QFETCH(int, power);
        QFETCH(QString, text);
        QCOMPARE(R7Utils::QuantityToValue(value, keep, power), text);
    }

    void uniqueNumbers_data()
    {
        QTest::addColumn<QString>("uniq");
        QTest::addColumn<bool>("convert");
        QTest::addColumn<QString>("text");

        QTest::newRow("plain") << "AB123.XY" << false << "XY AB123";
        // The piece before the dot is read as base 32, with A as 10 and V as 31, and filled with
        // zeros on the right to eight characters: AB123000 is 10*32^7 + 11*32^6 + 32^5 + 2*32^4 +
        // 3*32^3 = 355444293632.
        QTest::newRow("base 32") << "AB123.XY" << true << "XY 355444293632";
        QTest::newRow("short piece padded right") << "7.XY" << true << "XY 240518168576";
        QTest::newRow("padded to ten digits") << "00000001.Z" << true << "Z 0000000001";
        QTest::newRow("lower case counts 0") << "a0000001.Z" << true << "Z 0000000001";
        // The blanks are removed before the first eight characters are taken. Eight V's are 32^8 -
        // 1, whose 13 digits show that ten is a minimum width, not a limit.
        QTest::newRow("first 8 characters") << " VVVVVVVVVV .Q" << true << "Q 1099511627775";
        QTest::newRow("empty pieces kept") << ".X" << true << "X 0000000000";
        QTest::newRow("further pieces ignored") << "A.B.C" << false << "B A";
        // Without a second piece there is nothing to swap, and this fixed text comes back whether
        // or not conversion was asked for.
        QTest::newRow("no dot") << "ABC" << true << "INV ALID";
        QTest::newRow("empty") << "" << false << "INV ALID";
    }

    void uniqueNumbers()
    {
        QFETCH(QString, uniq);
        QFETCH(bool, convert);
        QFETCH(QString, text);
        QCOMPARE(R7Utils::ReformatUniq(uniq, convert), text);
    }

    void printoutTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepLineFeeds");
        QTest::addColumn<bool>("lineFeedToBlank");
        QTest::addColumn<QString>("result");

        const QString esc(QChar(27));
        QTest::newRow("escape pair and line feed") << esc + "aTotal\n" << false << false << "Total";
        QTest::newRow("line feed to blank") << "A\nB\n" << false << true << "A B ";
        // With both flags set, keeping the line feed wins over turning it into a blank.
        QTest::newRow("line feeds kept") << "A\n" + esc + "xB" << true << true << "A\nB";
        QTest::newRow("final escape alone") << "AB" + esc << false << false << "AB";
        QTest::newRow("escaped escape") << esc + esc + "C" << false << false << "C";
        // An escape takes the next character with it whatever that is, so this line feed vanishes
        // and leaves no blank.
        QTest::newRow("escaped line feed") << "A" + esc + "\nB" << false << true << "AB";
    }

    void printoutTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, keepLineFeeds);
        QFETCH(bool, lineFeedToBlank);
        QFETCH(QString, result);
        QCOMPARE(R7Utils::RemoveESCAndNL(text, keepLineFeeds, lineFeedToBlank), result);
    }

    void digestLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDigest");

        const QString hex40 = QStringLiteral("0123456789abcdef0123456789ABCDEF01234567");
        const QString esc(QChar(27));
        QTest::newRow("40 digits on two lines") << hex40.left(20) + "\n" + hex40.mid(20) + "\n" << true;
        QTest::newRow("39 digits") << hex40.left(20) + "\n" + hex40.mid(20, 19) << false;
        // The b after the escape is itself a hex digit; if it were not dropped with the escape,
        // the count would be 41 and the text refused.
        QTest::newRow("blanks and escapes around") << "  " + esc + "b" + hex40 + "  " << true;
        QTest::newRow("non-hex characters skipped") << hex40.left(20) + ":" + hex40.mid(20) << true;
        // The count must be exactly 40, the hex length of a SHA-1 digest; a longer run is not
        // accepted for its first 40 digits.
        QTest::newRow("42 digits") << hex40 + "00" << false;
        QTest::newRow("41 digits") << hex40 + "0" << false;
        QTest::newRow("empty") << "" << false;
    }

    void digestLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, isDigest);
        QCOMPARE(R7Utils::SHADetect(text), isDigest);
    }

    void mazoviaDecoding()
    {
        // Qt owns codecs; this one lives for the rest of the process.
        static QMazoviaTextCodec *const codec = new QMazoviaTextCodec;
        // Constructing a QTextCodec registers it, so the lookup by name must return this very
        // object.
        QCOMPARE(QTextCodec::codecForName("Mazovia"), codec);
        QCOMPARE(codec->name(), QByteArray("Mazovia"));
        QCOMPARE(codec->mibEnum(), 0);

        QCOMPARE(codec->toUnicode(QByteArray::fromHex("8F8641")), QStringLiteral(u"ĄąA"));
        QCOMPARE(codec->toUnicode(QByteArray::fromHex("FF")), QString(QChar(0)));
        QCOMPARE(codec->toUnicode(QByteArray::fromHex("E9")), QStringLiteral(u"é"));
        QCOMPARE(codec->toUnicode(QByteArray::fromHex("868D9192A4A29EA6A7")), QStringLiteral(u"ąćęłńóśźż"));
        QCOMPARE(codec->toUnicode(QByteArray::fromHex("8F95909CA5A398A0A1")), QStringLiteral(u"ĄĆĘŁŃÓŚŹŻ"));
        // The length is given because a plain C string would end at the NUL, and the decoder must
        // carry it through to the character after it.
        QCOMPARE(codec->toUnicode(QByteArray("Zazolc\x00!", 8)), QString::fromLatin1("Zazolc\0!", 8));
        // The codec works in one direction: encoding gives no bytes, even for letters it can
        // decode.
        QVERIFY(codec->fromUnicode(QStringLiteral(u"Zażółć")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TextUtilsTest)
#include "tst_textutils.moc"

/*
 * Builds small binary journals in memory, parses them with R7ProtMemFile and compares the
 * catalogue, the kept bytes and the decoded fields with known values. A record is a six-byte
 * header (two leading bytes, a two-byte code, a two-byte big-endian length that counts the header
 * too) followed by its payload. parse() walks those headers into a catalogue of code, length and
 * payload offset; the getters take a catalogue index and decode from that offset at the time of
 * the call, for some records by the layout of the current device. Expected values are mostly
 * literal bytes and numbers, so a mistake shared by writer and parser still shows. Each test makes
 * its own file objects, so the tests need no order among themselves.
 */
#include "R7ProtMemFile.h"

#include "JournalDocumentWriter.h"
#include "JournalPayload.h"
#include "LogCapture.h"

#include <QTextCodec>
#include <QtTest>

#include <cstring>

using Entry = R7ProtMemFile::CatalogEntry;

// QFETCH and addColumn carry row values in a QVariant, so the vector types used as columns need a
// metatype. The macro specialises a Qt template and therefore has to stay at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Entry>)
Q_DECLARE_METATYPE(std::vector<unsigned int>)

namespace {

// The byte strings can be spaced for reading because fromHex skips characters that are not hex
// digits.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Only the layout, and the argument after it that becomes 2 for layout 2, vary between tests; the
// other values are fixed so that a changed result can be traced to the layout.
R7DeviceDescription deviceWithLayout(quint32 eclayout, quint64 flags = 0)
{
    return R7DeviceDescription(flags, 1, eclayout, eclayout == 2 ? 2 : 0, true, 1, QString(), QStringLiteral("Test"), 0);
}

// Drops the result of parse(), so it suits inputs whose catalogue or getters are checked
// afterwards. Tests about the return value call parse() themselves.
R7ProtMemFile parsed(const QByteArray &bytes, quint32 eclayout = 0)
{
    R7ProtMemFile file;
    file.parse(bytes, deviceWithLayout(eclayout));
    return file;
}

// 0x80 (13 bytes), 'A' (159 bytes), 't' (262 bytes): no length equals any offset.
QByteArray threeRecordFile()
{
    // The length fields include the header: 0x9F is 159, six header bytes and 153 of payload, and
    // 0x106 is 262, six and 256.
    return hex("00 00 00 80 00 0D 05 1A 2B 3C 4D 00 07") + hex("00 00 00 41 00 9F") + QByteArray(153, '\x11')
        + hex("00 00 00 74 01 06") + QByteArray(256, '\x22');
}

// Gives the bytes of a journal with a single record. Results can be joined with + to form longer
// files, since a record's length does not depend on its position.
QByteArray record(quint16 code, const QByteArray &payload)
{
    return testkit::JournalDocumentWriter().record(code, payload).bytes();
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, which then runs once for every row, so the two
// must be renamed together.
class ProtMemFileTest : public QObject
{
    Q_OBJECT
private slots:
    void catalogueOfThreeRecords()
    {
        R7ProtMemFile file;
        QVERIFY(file.parse(threeRecordFile(), deviceWithLayout(0)));
        // The third value is the payload offset, six past the record's start. The records start at
        // 0, 13 and 13 + 159 = 172, which gives 6, 19 and 178. As lengths and offsets all differ,
        // swapped fields cannot go unnoticed.
        const std::vector<Entry> expected { Entry(0x80, 13, 6), Entry(0x41, 159, 19), Entry(0x74, 262, 178) };
        QVERIFY(file.catalog() == expected);
        QCOMPARE(file.getBinary(), threeRecordFile());

        // With true, offsetOf gives the start of the header; with false, the start of the payload.
        QCOMPARE(file.offsetOf('t', true), 172u);
        QCOMPARE(file.offsetOf('t', false), 178u);
        QCOMPARE(file.offsetOf(0x80, true), 0u);
        QCOMPARE(file.idxOf('A'), 1u);
        // A code that is not in the catalogue gives the catalogue's size as its index, here 3, and
        // 0xFFFFFFFF as its offset. Passing such an index on to typeAt or a getter yields the
        // empty value.
        QCOMPARE(file.idxOf(0x20), 3u);
        QVERIFY(!file.contains(0x20));
        QVERIFY(file.contains('t'));
        QCOMPARE(file.offsetOf(0x20, false), 0xFFFFFFFFu);
        QCOMPARE(file.offsetOf(0x20, true), 0xFFFFFFFFu);
        QCOMPARE(file.typeAt(1), int('A'));
        QCOMPARE(file.typeAt(3), 0);
        QCOMPARE(file.typeAt(0xFFFFFFFFu), 0);
    }

    // The signature ranges end at the first record of a code, never a later one.
    void offsetsNameTheFirstRecordOfACode()
    {
        testkit::JournalDocumentWriter w;
        w.record('A', QByteArray(10, 'a')).record(0x20, QByteArray(64, 's')).record('t', QByteArray(256, 't'));
        w.record(0x20, QByteArray(64, 'x')).record('t', QByteArray(256, 'y'));
        const R7ProtMemFile file = parsed(w.bytes());
        QCOMPARE(file.catalog().size(), size_t(5));
        // The first record takes 6 + 10 = 16 bytes, so the first 0x20 record starts at 16 with its
        // payload at 22. It takes 70 bytes, which puts the first 't' at 86. The repeated records
        // carry other fill letters, so reading a later one would change the bytes compared at the
        // end.
        QCOMPARE(file.offsetOf(0x20, false), 22u);
        QCOMPARE(file.offsetOf(0x20, true), 16u);
        QCOMPARE(file.offsetOf('t', true), 86u);
        QCOMPARE(file.idxOf('t'), 2u);
        QCOMPARE(file.gett(file.idxOf('t')), QByteArray(256, 't'));
    }

    // A length below six cannot cover its own header and ends the walk, with one warning naming
    // it. The result is false only where this happens at the first record; entries found before
    // the bad length are kept and the result stays true.
    void headerLengthsThatEndParsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("result");
        QTest::addColumn<std::vector<Entry>>("entries");
        QTest::addColumn<QStringList>("warnings");

        const QByteArray good = hex("00 00 00 41 00 08 01 02");
        const QString zero = QStringLiteral("Invalid file record size of 0 ");
        QTest::newRow("first length 3") << hex("00 00 00 41 00 03 00 00") << false << std::vector<Entry> {}
                                        << QStringList { QStringLiteral("Invalid file record size of 3 ") };
        QTest::newRow("first length 0") << hex("00 00 00 41 00 00") << false << std::vector<Entry> {}
                                        << QStringList { zero };
        // The bytes after the bad length hold a further header for 0x43 with a valid length. It
        // must not reach the catalogue, because without a usable length the start of the next
        // record is unknown.
        QTest::newRow("length 5 after a good record")
            << good + hex("00 00 00 42 00 05 00 00 00 43 00 08 00 00") << true
            << std::vector<Entry> { Entry('A', 8, 6) } << QStringList { QStringLiteral("Invalid file record size of 5 ") };
        QTest::newRow("third record length 0")
            << good + good + hex("00 00 00 43 00 00") + good << true
            << std::vector<Entry> { Entry('A', 8, 6), Entry('A', 8, 14) } << QStringList { zero };
        // One to five bytes left over after a good record are too few for a header and are
        // reported as size 0, whatever they contain. The next row has 00 07 among them to show
        // that they are not taken for a length.
        QTest::newRow("stray bytes after the last record")
            << good + hex("00 00 00") << true << std::vector<Entry> { Entry('A', 8, 6) } << QStringList { zero };
        QTest::newRow("stray bytes that look like a length")
            << good + hex("00 07 00 41 00") << true << std::vector<Entry> { Entry('A', 8, 6) } << QStringList { zero };
        // An input that is shorter than one header from the start is treated like an empty one:
        // true, no entries and no warning, unlike the same shortage after a record.
        QTest::newRow("shorter than a header") << hex("00 00 00 41 00") << true << std::vector<Entry> {}
                                               << QStringList {};
        // The declared length is not checked against the file's size. In the row after this one
        // 't' claims 262 bytes but has a single payload byte, and is still catalogued with its
        // full length; the getters do the clipping when they read.
        QTest::newRow("empty") << QByteArray() << true << std::vector<Entry> {} << QStringList {};
        QTest::newRow("last record longer than the file")
            << good + hex("00 00 00 74 01 06 AA") << true << std::vector<Entry> { Entry('A', 8, 6), Entry('t', 262, 14) }
            << QStringList {};
    }

    void headerLengthsThatEndParsing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, result);
        QFETCH(std::vector<Entry>, entries);
        QFETCH(QStringList, warnings);

        LogCapture log;
        R7ProtMemFile file;
        QCOMPARE(file.parse(bytes, deviceWithLayout(0)), result);
        QVERIFY(file.catalog() == entries);
        QCOMPARE(log.linesContaining(QStringLiteral("Invalid file record size of")), warnings);
    }

    // The dump lists the codes first, then each code with its total length in hex, so a 10-byte
    // payload shows as l=0x10, that is 16. Codes of printable characters appear as the character,
    // 0x80 as a number.
    void catalogueDumpIsLoggedAtLevelTen()
    {
        testkit::JournalDocumentWriter w;
        w.record(0x80, QByteArray(7, 0)).record('A', QByteArray(153, 0)).record('a', QByteArray(10, 0));
        w.record('s', QByteArray(17, 0)).record('t', QByteArray(256, 0));
        {
            // The inner scope ends this capture before the quiet one begins, so the second check
            // sees only what is logged at level 0.
            LogCapture log(10);
            parsed(w.bytes());
            QCOMPARE(log.linesContaining(QStringLiteral("Parsed data. Record list: ")).size(), 1);
            QVERIFY(log.text().contains(
                QStringLiteral("Parsed data. Record list: Count: 5 0x80,A,a,s,t\n"
                               "Count: 5 0x80[l=0xd],A[l=0x9f],a[l=0x10],s[l=0x17],t[l=0x106]")));
        }
        LogCapture quiet(0);
        parsed(w.bytes());
        QVERIFY(!quiet.text().contains(QStringLiteral("Parsed data")));
    }

    // A second parse adds to the catalogue but replaces the bytes and the device. Both entries
    // have payload offset 6, as each is counted from the start of its own input, while only the
    // second input is still held.
    void secondParseAppends()
    {
        R7ProtMemFile file;
        QVERIFY(file.parse(record('A', "x"), deviceWithLayout(0)));
        QVERIFY(file.parse(record('B', "yy"), deviceWithLayout(1)));
        const std::vector<Entry> expected { Entry('A', 7, 6), Entry('B', 8, 6) };
        QVERIFY(file.catalog() == expected);
        QCOMPARE(file.getBinary(), record('B', "yy"));
        QCOMPARE(file.getThisDevice().eclayout(), 1u);
    }

    void copyAndMove()
    {
        testkit::JournalDocumentWriter w;
        w.record(0x80, testkit::JournalPayload().u8(3).date(86400).u16(9)).record('m', QByteArray(32, 'm'));
        R7ProtMemFile original = parsed(w.bytes(), 1);

        R7ProtMemFile copy(original);
        QVERIFY(copy.catalog() == original.catalog());
        QCOMPARE(copy.getBinary(), original.getBinary());
        QCOMPARE(copy.getThisDevice().eclayout(), 1u);
        // Decoding from the copy shows that it has usable bytes of its own accord and not just an
        // equal catalogue: the date sits one byte into the payload, after the 3.
        QCOMPARE(std::get<1>(copy.get0x80(0)).GetTicks(), quint64(86400));

        R7ProtMemFile assigned;
        assigned = copy;
        QVERIFY(assigned.catalog() == original.catalog());

        R7ProtMemFile moved(std::move(copy));
        QVERIFY(moved.catalog() == original.catalog());
        QCOMPARE(moved.getm(1), QByteArray(32, 'm'));
        // An emptied catalogue is part of the contract for a moved-from file: with no entries
        // left, the getters of the source give their empty values. Move assignment is held to the
        // same rule below.
        QVERIFY(copy.catalog().empty()); // NOLINT(bugprone-use-after-move): the moved-from state is specified

        R7ProtMemFile moveAssigned;
        moveAssigned = std::move(assigned);
        QVERIFY(moveAssigned.catalog() == original.catalog());
        QVERIFY(assigned.catalog().empty()); // NOLINT(bugprone-use-after-move)
    }

    // Amounts are twelve decimal digits, two to a byte, in ten's complement. Values from
    // 500000000000 up are negative, the digits minus 10^12: 999999999900 becomes -100, and
    // 500000000000 becomes -500000000000. The two limit rows sit on either side of that switch.
    void signedBcdAmounts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("value");
        QTest::newRow("small") << hex("00 00 00 01 23 45") << qint64(12345);
        QTest::newRow("every digit") << hex("12 34 56 78 90 12") << qint64(123456789012);
        QTest::newRow("minus one unit of a hundred") << hex("99 99 99 99 99 00") << qint64(-100);
        QTest::newRow("minus one") << hex("99 99 99 99 99 99") << qint64(-1);
        QTest::newRow("largest positive") << hex("49 99 99 99 99 99") << qint64(499999999999);
        QTest::newRow("most negative") << hex("50 00 00 00 00 00") << qint64(-500000000000);
        QTest::newRow("zero") << hex("00 00 00 00 00 00") << qint64(0);
        // A nibble is weighted by its decimal place without a check that it is a digit, so 0F in
        // the last byte counts as 0 * 10 + 15.
        QTest::newRow("nibbles above nine add their value") << hex("00 00 00 00 00 0F") << qint64(15);
    }

    void signedBcdAmounts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, value);
        tBcdVal amount;
        // The copy fills the amount's raw bytes in file order; a row must therefore supply at
        // least sizeof amount bytes.
        std::memcpy(&amount, bytes.constData(), sizeof amount);
        QCOMPARE(R7ProtMemFile::Bcd2U64(amount), value);
    }

    // The payload starts with a count byte, then the text, which ends at the count, at its first
    // NUL or at the end of the file, whichever comes first. Certain bytes stand for box characters
    // instead of their Windows-1250 letters: B4, an acute accent in that code page, becomes U+2500
    // here.
    void printableTextLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("box characters") << hex("00 00 00 0A 00 0C 05 B4 B4 41 00 00")
                                        << QStringLiteral(u"\u2500\u2500A");
        QTest::newRow("plain text cut at the first NUL") << hex("00 00 00 0A 00 0C 05 41 42 00 43 44") << "AB";
        QTest::newRow("Windows-1250 letters") << hex("00 00 00 0A 00 0B 04 A5 B9 BF 9C") << QStringLiteral(u"Ąążś");
        // Twelve bytes, each mapped to its own character. The length 0x13 is 19: six for the
        // header, one for the count and twelve of text. Only get0x0A uses this mapping; get0x8xG
        // leaves the same bytes to the codec.
        QTest::newRow("every box byte")
            << hex("00 00 00 0A 00 13 0C 81 88 90 98 A0 A4 A8 AD B2 B4 B8 7F")
            << QStringLiteral(u"\u2514\u2518\u250C\u2510\u2534\u252C\u251C\u2524\u2502\u2500\u253C\u2588");
        QTest::newRow("boxes and letters") << hex("00 00 00 0A 00 0C 05 B2 A5 20 9C B2")
                                           << QStringLiteral(u"\u2502Ą ś\u2502");
        QTest::newRow("box text cut at its NUL") << hex("00 00 00 0A 00 0C 05 B2 41 00 42 B2")
                                                 << QStringLiteral(u"\u2502A");
        QTest::newRow("length zero") << hex("00 00 00 0A 00 0A 00 41 42 43") << QString();
        // The count FF asks for 255 bytes where two exist, so the text is those two, with B4 still
        // mapped to its box character.
        QTest::newRow("length past the end of the file") << hex("00 00 00 0A 00 09 FF 41 B4")
                                                         << QStringLiteral(u"A\u2500");
    }

    void printableTextLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(parsed(bytes).get0x0A(0), text);
    }

    // Journal texts never depend on the host's locale: the test runs under a UTF-8 locale.
    void windows1250Texts()
    {
        const QString polish = QStringLiteral(u"Ąążś");
        QCOMPARE(parsed(record('G', hex("A5 B9 BF 9C"))).get0x8xG(0, 4), polish);

        const QByteArray commandCode = hex("A5 B9 BF 9C") + QByteArray(38, 0);
        // The command code fills 42 bytes, four letters and 38 NULs. The numbers that follow are
        // big-endian: 00 00 01 00 at 42 is 256, 00 00 00 07 at 46 is 7, and the single byte at 50
        // is 2A.
        const R7ProtMemFile file = parsed(record(0x8C, commandCode + hex("00 00 01 00 00 00 00 07 2A")));
        const R7ProtMemFile::Record_0x8C r = file.get0x8C(0);
        QCOMPARE(r.commandCode, polish);
        QCOMPARE(r.numberAt42, 256u);
        QCOMPARE(r.numberAt46, 7u);
        QCOMPARE(r.byteAt50, quint8(0x2A));
    }

    // Every byte but NUL, the ones Windows-1250 leaves unmapped too, in one
    // text: the characters the codec gives for the whole string at once.
    void everyByteDecodesAsTheCodecDecodesTheText()
    {
        QByteArray bytes;
        // Starts at 1 because a NUL would end the text before the other bytes were reached.
        for (int b = 1; b < 256; ++b)
            bytes.append(char(b));
        const QString expected = QTextCodec::codecForName("Windows-1250")->toUnicode(bytes);
        // Guards the comparison below: the codec has to give one character for each of the 255
        // bytes, including the unmapped ones, for a byte-by-byte decoder to be able to match it.
        QCOMPARE(expected.size(), bytes.size());
        QCOMPARE(parsed(record('G', bytes)).get0x8xG(0, bytes.size()), expected);
        QCOMPARE(parsed(record('G', QByteArray(4, '\0'))).get0x8xG(0, 4), QString(""));
    }

    // iconv, not our own writer, makes the bytes.
    void pangramFromIconv()
    {
        const QString pangram = QStringLiteral(u"Zażółć gęślą jaźń");
        const QByteArray bytes = testkit::iconvTo1250(pangram);
        // One byte per character is what makes the padding below correct: 17 letters and spaces
        // leave 24 NULs in the 41-byte field. A UTF-8 result would be longer and fail here first.
        QCOMPARE(bytes.size(), pangram.size());
        const R7ProtMemFile file = parsed(record('q', bytes + QByteArray(41 - bytes.size(), 0)));
        QCOMPARE(file.get0x8xG(0, 41), pangram);
    }

    // The width is a limit in bytes set by the caller, not the record's length. Zero and negative
    // widths give an empty text, and 700 is cut to the eleven bytes the file still holds.
    void textWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << QString();
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1") << 1 << "A";
        QTest::newRow("3") << 3 << "ABC";
        QTest::newRow("whole field") << 10 << "ABCDEFGHIJ";
        QTest::newRow("past the end of the file") << 700 << "ABCDEFGHIJK";
    }

    void textWidths()
    {
        QFETCH(int, width);
        QFETCH(QString, text);
        QCOMPARE(parsed(record('G', "ABCDEFGHIJK")).get0x8xG(0, width), text);
    }

    // The payload is a signed byte, a four-byte date and a two-byte value, so FE reads as -2.
    // Fields beyond the end of the file are zero, whereas an index past the catalogue gives -1 as
    // the number.
    void eventHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<unsigned int>("index");
        QTest::addColumn<int>("number");
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<int>("value");
        QTest::newRow("signed first byte, short record") << hex("00 00 00 80 00 07 FE") << 0u << -2 << quint64(0) << 0;
        QTest::newRow("whole record") << hex("00 00 00 80 00 0D 05 1A 2B 3C 4D 00 07") << 0u << 5
                                      << quint64(0x1A2B3C4D) << 7;
        // The record declares only two payload bytes, yet the date and the value are taken from
        // the bytes that follow in the file: 00 00 01 00 is 256 and 00 09 is 9.
        QTest::newRow("length 8 reads the date") << hex("00 00 00 80 00 08 7F 00 00 01 00 00 09") << 0u << 127
                                                 << quint64(256) << 9;
        QTest::newRow("past the catalogue") << hex("00 00 00 80 00 07 FE") << 1u << -1 << quint64(0) << 0;
    }

    void eventHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(unsigned int, index);
        QFETCH(int, number);
        QFETCH(quint64, seconds);
        QFETCH(int, value);
        const auto event = parsed(bytes).get0x80(index);
        QCOMPARE(std::get<0>(event), number);
        QCOMPARE(std::get<1>(event).GetTicks(), seconds);
        QCOMPARE(std::get<2>(event), value);
    }

    void imageHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::vector<unsigned int>>("header");
        QTest::addColumn<QByteArray>("image");

        // Four header numbers of four bytes. The second, 00 00 01 E0, is 480 read big-endian; the
        // third, E0 01 00 00, would be 3758161920 that way and is expected as 480, its
        // little-endian reading.
        const QByteArray entries = hex("00 00 00 01 00 00 01 E0 E0 01 00 00 00 00 00 00");
        const QByteArray untouched("untouched");
        QTest::newRow("little-endian fallback")
            << record('I', entries + hex("DE AD BE EF")) << std::vector<unsigned int> { 1, 480, 480, 0 }
            << hex("DE AD BE EF");
        // Length 22 is the header plus the four numbers, with no room for an image, and the
        // caller's array is left as it was. The shorter record in the next row replaces it with an
        // empty array, so callers cannot take unchanged bytes as the sign of a missing image.
        QTest::newRow("length 22 keeps the caller's bytes")
            << record('I', entries) << std::vector<unsigned int> { 1, 480, 480, 0 } << untouched;
        QTest::newRow("length 16 at the end of the file")
            << hex("00 00 00 49 00 10 00 00 00 02 00 00 00 03")
            << std::vector<unsigned int> { 2, 3, 0, 0 } << QByteArray();
        // The length 0x40 promises 64 - 22 = 42 image bytes; the three that exist are returned.
        QTest::newRow("image cut at the end of the file")
            << hex("00 00 00 49 00 40") + entries + hex("01 02 03") << std::vector<unsigned int> { 1, 480, 480, 0 }
            << hex("01 02 03");
    }

    void imageHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::vector<unsigned int>, header);
        QFETCH(QByteArray, image);
        // Preset so that a call that leaves the array alone can be told from one that stores an
        // empty image.
        QByteArray out("untouched");
        QCOMPARE(parsed(bytes).getI(0, out), header);
        QCOMPARE(out, image);
    }

    // Layouts 1 and 2 begin with a mark byte followed by texts that each end in a NUL and are then
    // split at line feeds. Layout 0 begins with a two-byte count of texts and has no mark, so the
    // mark keeps its default 0x28.
    void textBlock_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("layout");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("mark");

        // Placed after the record under test, this one supplies zero bytes in its header and
        // letters in its text. A reader that ran past the record's end would find a NUL there and
        // return an extra or longer line.
        const QByteArray next = record(0x0A, hex("03 58 59 5A 00"));
        QTest::newRow("layout 1, line feeds split")
            << record('l', hex("28 41 42 00 43 0A 44 00")) + next << 1u << QStringList { "AB", "C", "D" } << 0x28;
        // The first text is a line feed, A and a line feed, which splits into an empty part, A and
        // another empty part. Dropping empty parts would lose blank lines and shift the later
        // ones.
        QTest::newRow("layout 2, own mark, empty parts kept")
            << record('l', hex("5B 0A 41 0A 00 42 00")) + next << 2u << QStringList { "", "A", "", "B" } << 0x5B;
        // The last text, BC, has no NUL before the record ends, so it is left out rather than
        // returned in part.
        QTest::newRow("layout 1, unterminated text stops")
            << record('l', hex("28 41 00 42 43")) + next << 1u << QStringList { "A" } << 0x28;
        // The count 2 ends the list even though a third text, C, is complete within the record.
        QTest::newRow("layout 0, count of texts")
            << record('l', hex("00 02 41 00 A5 9C 00 43 00")) + next << 0u << QStringList { "A", QStringLiteral(u"Ąś") }
            << 0x28;
        // The count asks for three texts but the record holds two; the record's end takes
        // precedence over the count.
        QTest::newRow("layout 0, never reads the next record")
            << record('l', hex("00 03 41 00 42 00")) + next << 0u << QStringList { "A", "B" } << 0x28;
        QTest::newRow("layout 0, text without its NUL")
            << record('l', hex("00 03 41 00 42 43")) + next << 0u << QStringList { "A" } << 0x28;
        QTest::newRow("other layouts read nothing") << record('l', hex("28 41 00")) << 3u << QStringList {} << 0x28;
    }

    void textBlock()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, layout);
        QFETCH(QStringList, lines);
        QFETCH(int, mark);
        const R7ProtMemFile::Record_l block = parsed(bytes, layout).getl(0);
        QCOMPARE(block.lines, lines);
        QCOMPARE(int(block.mark), mark);
    }

    // The layout is looked up when getl() is called, not when the file is parsed, so changing the
    // device changes how the same bytes decode. Under layout 0 the first two bytes are the count
    // 0x2A00, far more than the record holds; under layout 1, 2A is the mark and the 00 after it
    // ends an empty first text.
    void layoutFollowsSetThisDevice()
    {
        R7ProtMemFile file = parsed(record('l', hex("2A 00 41 00 42 00")), 0);
        QCOMPARE(file.getl(0).lines, (QStringList { "A", "B" }));
        QCOMPARE(int(file.getl(0).mark), 0x28);
        file.setThisDevice(deviceWithLayout(1));
        QCOMPARE(file.getl(0).lines, (QStringList { QString(), "A", "B" }));
        QCOMPARE(int(file.getl(0).mark), 0x2A);
    }

    void programVersion()
    {
        QByteArray digest;
        // The first byte is 0A so that the hex text must keep its leading zero; the others run
        // from A1 to BF, whose letters show that upper case is used.
        for (int i = 0; i < 32; ++i)
            digest.append(char(i == 0 ? 0x0A : 0xA0 + i));
        const R7ProtMemFile file = parsed(record(0x85, testkit::JournalPayload().text1250("Program 1.2", 64).bytes(digest)));
        const QStringList parts = file.get0x85(0);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0), QStringLiteral("Program 1.2"));
        QCOMPARE(parts.at(1), QString::fromLatin1(digest.toHex().toUpper()));
        QVERIFY(parts.at(1).startsWith(QStringLiteral("0AA1A2")));
        QCOMPARE(parts.at(1).size(), 64);
    }

    // The getter takes the width from the record's own code, not from an argument. Codes outside
    // the four listed give a single character.
    void codeSelectsTheTextWidth_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("width");
        QTest::newRow("0xE0") << 0xE0 << 560;
        QTest::newRow("0xE1") << 0xE1 << 244;
        QTest::newRow("0xE2") << 0xE2 << 244;
        QTest::newRow("0xE3") << 0xE3 << 120;
        QTest::newRow("other") << int('H') << 1;
    }

    void codeSelectsTheTextWidth()
    {
        QFETCH(int, code);
        QFETCH(int, width);
        // The text fills its field; one more letter follows it.
        const QByteArray payload = "#" + QByteArray(width, 'w') + "X";
        const R7ProtMemFile file = parsed(record(quint16(code), payload));
        QCOMPARE(file.get0xE0E1E2E3(0), QString(width, QLatin1Char('w')));
    }

    // Only line feeds at the end go; the one between ab and cd is part of the text. The NUL
    // padding ends the text first, which is what brings the three line feeds to its end.
    void trailingLineFeedsRemoved()
    {
        const QByteArray text = "ab\ncd\n\n\n";
        const R7ProtMemFile file = parsed(record(0xE0, "#" + text + QByteArray(560 - text.size(), 0)));
        QCOMPARE(file.get0xE0E1E2E3(0), QStringLiteral("ab\ncd"));
    }

    void consecutiveTexts()
    {
        const R7ProtMemFile file
            = parsed(record(0x8B, testkit::JournalPayload().text1250("00-950", 6).text1250(QStringLiteral(u"Łódź"), 70)));
        // 6 for the header, 6 and 70 for the two fields.
        QCOMPARE(file.catalog().at(0).length(), 82u);
        QCOMPARE(file.get0x8x2(0, { 6, 70 }), (QStringList { "00-950", QStringLiteral(u"Łódź") }));

        testkit::JournalPayload address;
        address.text1250("00-950", 6).text1250("Warszawa", 70).text1250("Warszawa 1", 70).text1250("Prosta", 70);
        address.text1250("12a", 15).text1250("7", 15);
        QCOMPARE(parsed(record(0x8B, address)).get0x8x2(0, { 6, 70, 70, 70, 15, 15 }),
                 (QStringList { "00-950", "Warszawa", "Warszawa 1", "Prosta", "12a", "7" }));
        // The second field would start at 40, past the end of the file, yet it still gets an empty
        // entry, so the list has as many entries as there are widths. A negative width in the next
        // line gives an empty entry and does not move the position, so the width 2 still reads AB
        // from the start.
        QCOMPARE(parsed(record('f', "AB")).get0x8x2(0, { 40, 13 }), (QStringList { "AB", "" }));
        QCOMPARE(parsed(record('f', "AB")).get0x8x2(0, { -5, 2 }), (QStringList { "", "AB" }));
    }

    void byteExactRecords()
    {
        QByteArray signature(64, 0);
        QByteArray signature256(256, 0);
        // The patterns change from byte to byte, so a shifted or reversed read cannot match, and
        // they include zero bytes, which must not end a signature as they end a text.
        for (int i = 0; i < 256; ++i)
            signature256[i] = char(255 - i);
        for (int i = 0; i < 64; ++i)
            signature[i] = char(i * 3);
        testkit::JournalDocumentWriter w;
        w.record(0x20, signature).record('t', signature256).record('m', signature.left(32)).record(0xB7, signature.mid(32));
        w.record(0x8E, hex("30 0D 06 09")).record('Z', QByteArray()).record('Z', "zz");
        const R7ProtMemFile file = parsed(w.bytes());
        QCOMPARE(file.get0x20(0), signature);
        QCOMPARE(file.gett(1), signature256);
        QCOMPARE(file.getm(2), signature.left(32));
        QCOMPARE(file.get0xB7(3), signature.mid(32));
        QCOMPARE(file.get0x8E(4), hex("30 0D 06 09"));
        // An empty 'Z' record is followed directly by another one. The result is empty because
        // getZ goes by the record's length and does not read on into the next header.
        QVERIFY(file.getZ(5).isEmpty());
        QCOMPARE(file.getZ(6), QByteArray("zz"));
        // The same bytes in place, without a copy.
        const auto inPlace = [](const R7ProtMemFile &f, unsigned index, int count) {
            const R7ProtMemFile::Span span = f.fixedAt(index, count);
            if (span.size > 0 && span.data != f.getBinary().constData() + f.catalog()[index].payloadOffset())
                return QByteArray("not in place");
            return QByteArray(span.data, span.size);
        };
        QCOMPARE(inPlace(file, 0, 64), signature);
        QCOMPARE(inPlace(file, 1, 256), signature256);
        QCOMPARE(inPlace(file, 2, 32), signature.left(32));
        QCOMPARE(inPlace(file, 3, 32), signature.mid(32));

        // A short file gives a shorter array; callers compare lengths.
        QCOMPARE(parsed(record('t', "short")).gett(0), QByteArray("short"));
        QCOMPARE(parsed(hex("00 00 00 74 01 06 01 02")).gett(0), hex("01 02"));
        QCOMPARE(parsed(hex("00 00 00 5A 00 10 01 02")).getZ(0), hex("01 02"));
        QCOMPARE(inPlace(parsed(hex("00 00 00 74 01 06 01 02")), 0, 256), hex("01 02"));
    }

    void numbersAndDates()
    {
        testkit::JournalDocumentWriter w;
        // The rates are stored as four decimal digits in two bytes, so 2300 comes back as 0x2300.
        // The values 0xEEEE and 0xFFFF are not decimal digits and are handed through unchanged.
        w.record(0x81, testkit::JournalPayload().rateCode(2300).rateCode(800).rateCode(500).rateCode(0).u16(0xEEEE).u16(0xFFFF).rateCode(2350));
        w.record(0x82, testkit::JournalPayload().date(1000).date(0xFFFFFFFFu));
        w.record(0x8A, testkit::JournalPayload().u32(0x01020304).u8(2));
        w.record('i', testkit::JournalPayload().u8(9).u32(123456));
        w.record(0x87, testkit::JournalPayload().u32(11)).record(0x8F, testkit::JournalPayload().u32(12));
        w.record(0xB5, testkit::JournalPayload().u32(13)).record(0xB6, testkit::JournalPayload().u32(14));
        w.record('T', testkit::JournalPayload().u32(0xFFFFFFFEu)).record(0xD2, testkit::JournalPayload().u8(0x81));
        const R7ProtMemFile file = parsed(w.bytes());

        QCOMPARE(file.get0x81(0), (std::vector<unsigned short> { 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0x2350 }));
        const std::vector<datePresented> dates = file.get0x82(1);
        QCOMPARE(dates.size(), size_t(2));
        QCOMPARE(dates[0].GetTicks(), quint64(1000));
        // The largest 32-bit value must stay positive when widened to 64 bits, so the seconds have
        // to be read as unsigned.
        QCOMPARE(dates[1].GetTicks(), quint64(0xFFFFFFFFu));
        QCOMPARE(file.get0x8A(2), (std::tuple<unsigned int, unsigned char>(0x01020304, 2)));
        QCOMPARE(file.geti(3), (std::tuple<unsigned char, unsigned int>(9, 123456)));
        QCOMPARE(file.get0x87(4), 11u);
        QCOMPARE(file.get0x8f(5), 12u);
        QCOMPARE(file.get0xB5(6), 13u);
        QCOMPARE(file.get0xB6(7), 14u);
        QCOMPARE(file.getT(8), 0xFFFFFFFEu);
        QCOMPARE(file.get0x86eD3D2(9), quint8(0x81));
        // Getters decode whatever record is at the index.
        QCOMPARE(file.get0x87(3), 0x090001E2u);
    }

    void textRecords()
    {
        testkit::JournalDocumentWriter w;
        testkit::JournalPayload f;
        // Two 57-byte texts put the number at offset 114.
        f.text1250(QStringLiteral(u"Pierwszy żółw"), 57).text1250(QStringLiteral(u"Drugi"), 57).u32(4242);
        w.record('F', f);
        w.record(0xE4, testkit::JournalPayload().text1250("Gdynia", 20).text1250(QStringLiteral(u"Świnoujście"), 300));
        w.record('H', testkit::JournalPayload().text1250(QStringLiteral(u"wiersz 1\r\nwiersz ł"), 30));
        // The record goes on after the 124 letters, so a getter that used the record's length
        // instead of its fixed width would return the word next as well.
        w.record(0xC1, testkit::JournalPayload().text1250(QString(124, QLatin1Char('c')), 124).text1250("next", 4));
        w.record(0xC3, testkit::JournalPayload().text1250("c3", 165));
        const R7ProtMemFile file = parsed(w.bytes());

        const R7ProtMemFile::Record_F rf = file.getF(0);
        QCOMPARE(rf.number, 4242u);
        QCOMPARE(rf.textAt0, QStringLiteral(u"Pierwszy żółw"));
        QCOMPARE(rf.textAt57, QStringLiteral("Drugi"));
        const R7ProtMemFile::Record_E4E5 port = file.get0xE4E5(1);
        QCOMPARE(port.port, QStringLiteral("Gdynia"));
        QCOMPARE(port.text, QStringLiteral(u"Świnoujście"));
        QCOMPARE(file.getH(2), QStringLiteral(u"wiersz 1\r\nwiersz ł"));
        QCOMPARE(file.get0xC1(3), QString(124, QLatin1Char('c')));
        QCOMPARE(file.get0x8xG(4, 165), QStringLiteral("c3"));
    }

    // Every getter's empty value: past the catalogue, at 0xFFFFFFFF, and at a
    // record whose payload would start at the end of the file.
    void emptyValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<unsigned int>("index");
        const QByteArray one = record(0x0A, hex("01 41"));
        QTest::newRow("past the catalogue") << one << 1u;
        // Adding one to this index wraps to zero, so a bounds check written that way would let it
        // through. It is also the value that offsetOf gives for an absent code.
        QTest::newRow("largest index") << one << 0xFFFFFFFFu;
        // The record has length 6 and so an empty payload. It is in the catalogue, but its payload
        // offset equals the file's size, and the getters treat it like an index out of range.
        QTest::newRow("payload at the end of the file") << one + hex("00 00 00 41 00 06") << 1u;
        QTest::newRow("empty file") << QByteArray() << 0u;
    }

    void emptyValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(unsigned int, index);
        // Layout 1 normally takes the mark from the record, so the 0x28 expected from getl() below
        // can only be the default.
        const R7ProtMemFile file = parsed(bytes, 1);
        QVERIFY(file.get0x20(index).isEmpty());
        QVERIFY(file.gett(index).isEmpty());
        QVERIFY(file.getm(index).isEmpty());
        QVERIFY(file.get0xB7(index).isEmpty());
        QCOMPARE(file.fixedAt(index, 256).size, 0);
        QVERIFY(file.get0x8E(index).isEmpty());
        QVERIFY(file.getZ(index).isEmpty());
        QVERIFY(file.get0x0A(index).isEmpty());
        QVERIFY(file.getH(index).isEmpty());
        QVERIFY(file.get0xC1(index).isEmpty());
        QVERIFY(file.get0xE0E1E2E3(index).isEmpty());
        QVERIFY(file.get0x8xG(index, 10).isEmpty());
        const auto event = file.get0x80(index);
        QCOMPARE(std::get<0>(event), -1);
        QVERIFY(!std::get<1>(event).IsValid());
        QCOMPARE(std::get<2>(event), 0);
        // The fixed-size results keep their size when empty, seven rates here, two dates and four
        // image numbers below, so callers may index them without checking. get0x85 and get0x8x2
        // differ: they return an empty list, not a list of empty texts.
        QCOMPARE(file.get0x81(index), std::vector<unsigned short>(7, 0));
        const std::vector<datePresented> dates = file.get0x82(index);
        QCOMPARE(dates.size(), size_t(2));
        QVERIFY(!dates[0].IsValid() && !dates[1].IsValid());
        QVERIFY(file.get0x85(index).isEmpty());
        QCOMPARE(file.get0x86eD3D2(index), quint8(0));
        QCOMPARE(file.get0x87(index), 0u);
        QCOMPARE(file.get0x8f(index), 0u);
        QCOMPARE(file.get0xB5(index), 0u);
        QCOMPARE(file.get0xB6(index), 0u);
        QCOMPARE(file.getT(index), 0u);
        QCOMPARE(file.get0x8A(index), (std::tuple<unsigned int, unsigned char>(0, 0)));
        QVERIFY(file.get0x8x2(index, { 6, 70 }).isEmpty());
        const R7ProtMemFile::Record_0x8C r8c = file.get0x8C(index);
        QVERIFY(r8c.commandCode.isEmpty());
        QCOMPARE(r8c.numberAt42 + r8c.numberAt46 + r8c.byteAt50, 0u);
        const R7ProtMemFile::Record_F rf = file.getF(index);
        QVERIFY(rf.number == 0 && rf.textAt0.isEmpty() && rf.textAt57.isEmpty());
        QCOMPARE(file.geti(index), (std::tuple<unsigned char, unsigned int>(0, 0)));
        QByteArray image("kept");
        QCOMPARE(file.getI(index, image), std::vector<unsigned int>(4, 0));
        QCOMPARE(image, QByteArray("kept"));
        const R7ProtMemFile::Record_l block = file.getl(index);
        QVERIFY(block.lines.isEmpty());
        QCOMPARE(int(block.mark), 0x28);
        const R7ProtMemFile::Record_E4E5 port = file.get0xE4E5(index);
        QVERIFY(port.port.isEmpty() && port.text.isEmpty());
    }

    // Fixed-offset fields read the following record's bytes inside the file
    // and zeros past its end.
    void shortRecordsReadOnToTheEndOfTheFile()
    {
        testkit::JournalDocumentWriter w;
        // The header is written by hand so that its leading bytes, 12 34, are recognisable. Record
        // 0 has only AB CD as payload, so its number takes them in as 0xABCD1234 and its byte is
        // the 00 that follows. Record 1 has the single byte 05, which becomes 0x05000000 with
        // zeros from past the end.
        w.record(0x8A, hex("AB CD")).header(0x1234, 0x86, 7).raw(hex("05"));
        const R7ProtMemFile file = parsed(w.bytes());
        QCOMPARE(file.get0x8A(0), (std::tuple<unsigned int, unsigned char>(0xABCD1234, 0)));
        QCOMPARE(file.get0x87(1), 0x05000000u);
        QCOMPARE(file.get0x8A(1), (std::tuple<unsigned int, unsigned char>(0x05000000, 0)));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(ProtMemFileTest)
#include "tst_protmemfile.moc"

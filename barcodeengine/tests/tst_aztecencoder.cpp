// Aztec encoder: the byte-shift bit stream, bit stuffing, capacities, symbol
// choice, the mode message and check words against hand-made examples and
// an independent Galois-field evaluation; the engine's images checked for
// the standard's structure (which a reader cannot see) and read back by
// ZXingReader across lengths, levels, table rows and scales.
#include "AztecEncoder.h"
#include "BarcodeTestSupport.h"
#include "R7BarcodeEngine.h"

#include <QtTest>

using namespace r7barcode;

namespace {

using Bits = std::vector<unsigned char>;

// Characters other than 0 and 1 are skipped, so an expected string can use spaces to set its
// fields apart: "11111 01010" gives ten entries, one bit in each.
Bits bitsOf(const char *text)
{
    Bits bits;
    for (const char *p = text; *p; ++p) {
        if (*p == '0' || *p == '1')
            bits.push_back(*p == '1');
    }
    return bits;
}

// There is no bounds check: from + count must not pass the end, so callers compare the total size
// before they cut a piece out.
Bits slice(const Bits &bits, size_t from, size_t count)
{
    return Bits(bits.begin() + long(from), bits.begin() + long(from + count));
}

// Byte k is (37k + 11) mod 256: 11, 48, 85, 122, 159 and so on. As 37 is odd, all 256 values come
// up before one repeats. A shorter sample is a prefix of a longer one, which the length searches
// below build on.
QByteArray sample(int length)
{
    QByteArray data;
    for (int k = 0; k < length; ++k)
        data.append(char((k * 37 + 11) & 0xff));
    return data;
}

// The pointer borrows the array's buffer, so it holds only while `data` lives and stays unchanged.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The engine's parameters for a request level.
AztecParams engineParams(int percentage)
{
    AztecParams p;
    p.flags = AztecUseSizeSelector | AztecUsePercentage;
    p.percentage = static_cast<unsigned char>(percentage);
    return p;
}

AztecPlan planFor(const QByteArray &data, int percentage)
{
    const AztecParams p = engineParams(percentage);
    return aztecPlan(bytes(data), size_t(data.size()), &p);
}

// Galois-field arithmetic by shift and add, apart from the encoder's tables.
int gfMultiply(int a, int b, int bits, int polynomial)
{
    // `a` must start below 1 << bits and is brought back below it after each doubling. In the
    // 4-bit field with polynomial 19, 8 times 2 doubles 8 to 16, which 16 ^ 19 reduces to 3.
    int product = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            product ^= a;
        a <<= 1;
        if (a & (1 << bits))
            a ^= polynomial;
    }
    return product;
}

// The bits of each number are the coefficients of the field's polynomial: 19 is 10011, or x^4 + x
// + 1. A width other than 4, 6, 8 or 10 is taken as 12 bits.
int polynomialFor(int bits)
{
    switch (bits) {
    case 4: return 19;
    case 6: return 67;
    case 8: return 301;
    case 10: return 1033;
    default: return 4201;
    }
}

// Data followed by check words, first word highest, vanishes at a^1 ... a^k.
bool zeroSyndromes(const std::vector<int> &words, int checkCount, int bits)
{
    const int polynomial = polynomialFor(bits);
    int root = 1;
    for (int i = 1; i <= checkCount; ++i) {
        // Starting from 1, root is 2 in the first round, 4 in the second, and so on: one power of
        // the field's generator for each check word.
        root = gfMultiply(root, 2, bits, polynomial);
        int value = 0;
        // Horner's rule: multiply what has been gathered by the root, then add the next word,
        // which in these fields is an XOR. Word order therefore matters, with the check words
        // last.
        for (int w : words)
            value = gfMultiply(value, root, bits, polynomial) ^ w;
        if (value != 0)
            return false;
    }
    return true;
}

// The engine's image turned by 180 degrees (the standard symbol), read by module.
struct StandardSymbol
{
    QImage image;
    int scale = 1;
    int side() const { return image.width() / scale; }
    // The sides are odd, so the halving lands on the middle module: a side of 15 gives 7, with
    // seven modules on either side.
    int centre() const { return side() / 2; }
    bool dark(int x, int y) const
    {
        // Reads one pixel from inside the module: at scale 3, module 2 covers pixels 6 to 8 and
        // pixel 7 is read. The image has no margin, so module 0 starts at pixel 0.
        return image.pixel(x * scale + scale / 2, y * scale + scale / 2) == qRgba(0, 0, 0, 255);
    }
};

StandardSymbol standardSymbol(const QByteArray &data, int eccLevel, int scale)
{
    R7BarcodeEngineDescription d;
    d.kind = R7BarcodeEngineDescription::bcAztec;
    d.data = data;
    d.eccLevel = eccLevel;
    d.scale = scale;
    QImage image;
    // The result is not looked at here: a refused request leaves the image null and its side 0,
    // which the side comparison in the calling tests then catches. The Aztec drawing takes no
    // size, so 72 has no effect on it.
    R7BarcodeEngine().GetBarcodeImage(d, image, 72);
    // Flipping both ways is a turn by 180 degrees and undoes the engine's own. The scale is raised
    // to at least 1 just as the engine does, or side() would divide by 0.
    return StandardSymbol{image.mirrored(true, true), std::max(1, scale)};
}

// The shortest sample length whose plan picks the row.
int firstLengthForRow(int row, int percentage)
{
    // Walks up from one byte so that the first hit is the shortest. The result is -1 when no
    // length up to 2500 picks the row.
    for (int length = 1; length <= 2500; ++length) {
        if (planFor(sample(length), percentage).row == row)
            return length;
    }
    return -1;
}

// The longest sample length whose plan picks the row or a smaller one.
int lastLengthForRow(int row, int percentage)
{
    int low = 0;
    // The largest symbol holds 19968 bits, or 2496 bytes, before any header or check word, so 2497
    // bytes can be taken as too long without a plan.
    int high = 2497;
    // Bisection: low stands for a length that fits and high for one that does not, until they are
    // neighbours. It needs the chosen row not to shrink as the sample grows. Neither starting end
    // is tried, so 0 means that not even one byte fits.
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        const AztecPlan p = planFor(sample(middle), percentage);
        (p.code == AztecOk && p.row <= row ? low : high) = middle;
    }
    return low;
}

// The 1 bits that pad the last data word, as a reader sees them once the
// stuffed bits are taken out.
int paddingOnes(const QByteArray &data, int wordBits)
{
    const Bits bits = aztecBitStream(bytes(data), size_t(data.size()));
    size_t seen = 0;
    // A word of 1 or of all ones but the last bit carries a stuffed bit, so it counts one bit
    // less. For the bits 101010 0101 in 6-bit words, two full words give 12 bits seen, less 10 in
    // the stream: 2 padding ones.
    for (int word : aztecStuffedWords(bits, wordBits))
        seen += size_t(word == 1 || word == (1 << wordBits) - 2 ? wordBits - 1 : wordBits);
    return int(seen - bits.size());
}

// zxing-cpp 1.4 takes nine or more padding 1 bits for one more byte shift
// (5 bits) with a length of 30 or 31, and reads that many bytes past the end
// of the data (its Java original stops where the bits end). The padding is
// the standard's; such a reading counts when it starts with exactly the input
// and adds exactly the bytes that length asks for.
bool readsBack(const testkit::ZXingResult &read, const QByteArray &input, int wordBits, int *quirks)
{
    // An exact reading is accepted first, so the padding rule below is tried only on a reading
    // that differs from the input.
    if (!read.found)
        return false;
    if (read.bytes == input)
        return true;
    const int ones = paddingOnes(input, wordBits);
    if (ones < 9 || !read.bytes.startsWith(input))
        return false;
    // Five of the ones are taken as the byte shift. Nine leave four for the length, read as 11110
    // or 30; ten or more fill it, 11111 or 31.
    const int extra = ones >= 10 ? 31 : 30;
    // The size must match exactly, so a reading with fewer or more extra bytes still fails. The
    // values of the extra bytes are not compared.
    const bool padding = read.bytes.size() == input.size() + extra;
    *quirks += padding ? 1 : 0;
    return padding;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// only fills the table for the slot it is named after, which then runs once for each row.
class AztecEncoderTest : public QObject
{
    Q_OBJECT

private slots:
    void bitStream_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("total");
        // 5 bits of byte shift, 5 of length and 10 x 8 of data make 90.
        QTest::newRow("10 bytes, 5-bit length") << 10 << QStringLiteral("11111 01010") << 90;
        // Above 31 bytes the 5-bit length is zero and 11 more bits hold the length less 31: here
        // 40 - 31 = 9, and 21 + 320 = 341 bits in all.
        QTest::newRow("40 bytes, 11-bit length 9") << 40 << QStringLiteral("11111 00000 00000001001") << 341;
        // The two sides of the switch between the forms: 31 still fits the short length, 10 + 248
        // = 258 bits, while 32 needs the long one, 21 + 256 = 277.
        QTest::newRow("31 bytes") << 31 << QStringLiteral("11111 11111") << 258;
        QTest::newRow("32 bytes") << 32 << QStringLiteral("11111 00000 00000000001") << 277;
    }

    void bitStream()
    {
        QFETCH(int, length);
        QFETCH(QString, header);
        QFETCH(int, total);
        const QByteArray data = sample(length);
        const Bits bits = aztecBitStream(bytes(data), size_t(length));
        const Bits expectedHeader = bitsOf(qPrintable(header));
        // Comes before the slice and the byte loop, which index the stream unchecked: a failed
        // comparison leaves the function here.
        QCOMPARE(int(bits.size()), total);
        QVERIFY(slice(bits, 0, expectedHeader.size()) == expectedHeader);
        // The bytes follow, most significant bit first.
        for (int k = 0; k < length; ++k) {
            int value = 0;
            for (int b = 0; b < 8; ++b)
                value = value << 1 | bits[expectedHeader.size() + size_t(k * 8 + b)];
            // The cast keeps bytes above 127 from turning negative where char is signed; the
            // sample's fifth byte is already 159.
            QCOMPARE(value, int(static_cast<unsigned char>(data.at(k))));
        }
    }

    void bitStreamChunks()
    {
        const QByteArray data = sample(3000);
        const Bits bits = aztecBitStream(bytes(data), 3000);
        // An 11-bit length reaches 2047 + 31 = 2078 bytes, so 3000 bytes go out as chunks of 2078
        // and 922, each behind a 21-bit header of its own.
        QCOMPARE(int(bits.size()), 21 + 2078 * 8 + 21 + 922 * 8);
        QVERIFY(slice(bits, 0, 21) == bitsOf("11111 00000 11111111111"));          // 2078 - 31
        // The second header follows the first chunk's last byte directly, with no filling between
        // them.
        QVERIFY(slice(bits, 21 + 2078 * 8, 21) == bitsOf("11111 00000 01101111011")); // 922 - 31
    }

    void stuffing_data()
    {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<QVector<int>>("words");
        // Word 1 takes just the five zeros and supplies its own final 1. The input's 1 is left for
        // the next word, where padding would make 111111; that is stuffed in turn and becomes
        // 111110, or 62.
        QTest::newRow("00000 then 1: word 1, five bits") << QStringLiteral("000001") << QVector<int>{1, 62};
        // The sixth zero moves on: 0 and 10101 make 21, then the last 0 with five padding ones
        // makes 31.
        QTest::newRow("00000 then 0: word 1, five bits") << QStringLiteral("000000 101010") << QVector<int>{1, 21, 31};
        QTest::newRow("11111 then 0: word 62, five bits") << QStringLiteral("111110") << QVector<int>{62, 31};
        // The sixth 1 moves on in the same way: 1, 0101 and one padding 1 make 101011, or 43.
        QTest::newRow("11111 then 1: word 62, five bits") << QStringLiteral("111111 0101") << QVector<int>{62, 43};
        QTest::newRow("plain word") << QStringLiteral("101010") << QVector<int>{42};
        QTest::newRow("last word of 4 bits filled with 1") << QStringLiteral("101010 0101") << QVector<int>{42, 23};
    }

    void stuffing()
    {
        QFETCH(QString, bits);
        QFETCH(QVector<int>, words);
        // The table is written for 6-bit words; the wider words are covered by
        // zeroSyndromesPerWordSize.
        const std::vector<int> stuffed = aztecStuffedWords(bitsOf(qPrintable(bits)), 6);
        QCOMPARE(QVector<int>(stuffed.begin(), stuffed.end()), words);
    }

    void capacities()
    {
        // The three values fit (88 + 16 x layers) x layers for compact symbols and (112 + 16 x
        // layers) x layers for full ones, for example 624 x 32 = 19968.
        QCOMPARE(aztecCapacityBits(1, true), size_t(104));
        QCOMPARE(aztecCapacityBits(1, false), size_t(128));
        QCOMPARE(aztecCapacityBits(32, false), size_t(19968));
        // Every row of the table: its words fill its layers up to less than one word.
        for (int index = 0; index < kAztecRows; ++index) {
            const AztecRow &row = aztecRow(index);
            const size_t capacity = aztecCapacityBits(row.layers, row.compact);
            // The division drops the bits that make up no whole word: compact 1 has 104 bits,
            // which is 17 words of 6 bits with 2 bits left over.
            QCOMPARE(int(capacity / size_t(row.wordBits)), row.codewords);
        }
    }

    void symbolChoice()
    {
        const AztecPlan five = planFor(sample(5), 23);
        QCOMPARE(five.code, int(AztecOk));
        QCOMPARE(aztecRow(five.row).side, 15);
        QVERIFY(aztecRow(five.row).compact);

        // Past compact 1 comes full 1 (19 x 19), before compact 2.
        const int past = lastLengthForRow(0, 23) + 1;
        const AztecPlan next = planFor(sample(past), 23);
        QCOMPARE(next.row, 1);
        QCOMPARE(aztecRow(next.row).side, 19);
        QVERIFY(!aztecRow(next.row).compact);

        AztecParams compactOnly = engineParams(23);
        // Selector 1 keeps the choice to compact symbols. The largest has 76 words of 8 bits, 608
        // bits, while 200 bytes need 21 + 1600 before stuffing.
        compactOnly.sizeSelector = 1;
        const QByteArray tooMuch = sample(200);
        QCOMPARE(aztecPlan(bytes(tooMuch), 200, &compactOnly).code, int(AztecTooMuchInputData));
    }

    // At 10 % an input of 65 eight-bit words passes the fit test of compact 4
    // (76 >= ceil(68 x 100 / 90)), but 64 is the most its 6-bit field holds.
    void dataWordCountFitsItsField()
    {
        // Stuffing makes the word count depend on the data, so the two lengths are searched for,
        // not computed. -1 stands for not found and is refused before the lengths are used.
        int for64 = -1;
        int for65 = -1;
        for (int length = 40; length < 80; ++length) {
            const QByteArray data = sample(length);
            const size_t n = aztecStuffedWords(aztecBitStream(bytes(data), size_t(length)), 8).size();
            if (n == 64 && for64 < 0)
                for64 = length;
            if (n == 65 && for65 < 0)
                for65 = length;
        }
        QVERIFY(for64 > 0 && for65 > 0);
        // 64 words pass both limits, as ceil(67 x 100 / 90) = 75 is within 76, so the compact
        // symbol is kept. One more word must lead to a full-range symbol although compact 4 has
        // the room.
        const AztecPlan compact = planFor(sample(for64), 10);
        QCOMPARE(compact.dataWords, 64);
        QCOMPARE(aztecRow(compact.row).side, 27);
        QVERIFY(aztecRow(compact.row).compact);
        const AztecPlan full = planFor(sample(for65), 10);
        QCOMPARE(full.dataWords, 65);
        QCOMPARE(aztecRow(full.row).side, 31);
        QVERIFY(!aztecRow(full.row).compact);
    }

    void modeMessage()
    {
        const Bits message = aztecModeMessage(true, 1, 9, false);
        // The ring holds 28 message bits and 12 fixed orientation bits. Its positions run
        // clockwise from the module right of the top-left corner, so that corner's three dark
        // modules are split between the end (38, 39) and the start (0).
        QCOMPARE(int(message.size()), 40);
        const struct
        {
            int at;
            const char *bits;
        } marks[] = {{0, "1"}, {8, "011"}, {18, "100"}, {28, "000"}, {38, "11"}};
        Bits payload;
        size_t next = 0;
        for (const auto &mark : marks) {
            const Bits expected = bitsOf(mark.bits);
            QVERIFY2(slice(message, size_t(mark.at), expected.size()) == expected, mark.bits);
            // Collects what lies between the marks, four runs of 7 bits. The first mark is at 0,
            // so its round adds nothing.
            payload.insert(payload.end(), message.begin() + long(next), message.begin() + mark.at);
            next = size_t(mark.at) + expected.size();
        }
        QCOMPARE(int(payload.size()), 28);
        std::vector<int> words;
        for (size_t k = 0; k < payload.size(); k += 4)
            words.push_back(payload[k] << 3 | payload[k + 1] << 2 | payload[k + 2] << 1 | payload[k + 3]);
        QCOMPARE(words[0], 0); // layers - 1 = 0 in 2 bits, then the top 2 bits of n - 1 = 8
        QCOMPARE(words[1], 8);
        // The 28 bits are seven 4-bit words: two of data and five check words.
        QVERIFY(zeroSyndromes(words, 5, 4));
        // The full-range ring, 7 modules from the centre, has 56 modules; the reference grid
        // crosses it at four of them, which leaves 52.
        QCOMPARE(int(aztecModeMessage(false, 5, 100, false).size()), 52);
    }

    // Check words of real symbols, one per word size, and of the full-range
    // mode message, evaluated in fields built here.
    void zeroSyndromesPerWordSize_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<int>("wordBits");
        QTest::newRow("6-bit words") << 5 << 23 << 6;
        QTest::newRow("8-bit words") << 60 << 23 << 8;
        QTest::newRow("10-bit words") << 300 << 23 << 10;
        QTest::newRow("12-bit words") << 1500 << 10 << 12;
    }

    void zeroSyndromesPerWordSize()
    {
        QFETCH(int, length);
        QFETCH(int, percentage);
        QFETCH(int, wordBits);
        const QByteArray data = sample(length);
        const AztecPlan p = planFor(data, percentage);
        QCOMPARE(p.code, int(AztecOk));
        const AztecRow &row = aztecRow(p.row);
        // Makes sure the length still picks a symbol of the word size the row is named after, or
        // that size would go untested.
        QCOMPARE(row.wordBits, wordBits);
        std::vector<int> words = aztecStuffedWords(aztecBitStream(bytes(data), size_t(length)), wordBits);
        QCOMPARE(int(words.size()), p.dataWords);
        // Every word the data leaves free becomes a check word. The 5-byte sample gives 50 bits,
        // which stuff into 9 words, so a symbol of 17 words gets 8 check words.
        const std::vector<int> check = aztecCheckWords(words, row.codewords - p.dataWords, wordBits);
        words.insert(words.end(), check.begin(), check.end());
        QVERIFY(zeroSyndromes(words, row.codewords - p.dataWords, wordBits));

        // Four data words and six check words make the 40 message bits that remain of the 52 once
        // the 12 orientation bits are taken off.
        std::vector<int> mode{1, 2, 3, 4};
        const std::vector<int> modeCheck = aztecCheckWords(mode, 6, 4);
        mode.insert(mode.end(), modeCheck.begin(), modeCheck.end());
        QVERIFY(zeroSyndromes(mode, 6, 4));
    }

    void resultCodes_data()
    {
        QTest::addColumn<int>("length");      // of sample data; -1: null data of length 5
        QTest::addColumn<int>("readerInit");
        QTest::addColumn<int>("sizeSelector");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("resultPointer");
        QTest::addColumn<int>("code");
        QTest::newRow("empty input") << 0 << 0 << 0 << 23 << true << int(AztecNoInputData);
        QTest::newRow("percentage 100") << 10 << 0 << 0 << 100 << true << int(AztecInvalidParameter);
        QTest::newRow("reader initialisation 2") << 10 << 2 << 0 << 23 << true << int(AztecInvalidParameter);
        // One past the last selector: 3 to 38 each name a single table row, so 38 below is still
        // accepted.
        QTest::newRow("size selector 39") << 10 << 0 << 39 << 23 << true << int(AztecInvalidParameter);
        QTest::newRow("null data, length 5") << -1 << 0 << 0 << 23 << true << int(AztecInvalidParameter);
        QTest::newRow("no result pointer") << 10 << 0 << 0 << 23 << false << int(AztecInvalidParameter);
        // 3000 bytes make 24042 bits, more than the 19968 of the largest symbol, so they are
        // refused even with no error correction asked for.
        QTest::newRow("3000 bytes at 0 %") << 3000 << 0 << 0 << 0 << true << int(AztecTooMuchInputData);
        QTest::newRow("3000 bytes at 10 %") << 3000 << 0 << 0 << 10 << true << int(AztecTooMuchInputData);
        QTest::newRow("3000 bytes at 50 %") << 3000 << 0 << 0 << 50 << true << int(AztecTooMuchInputData);
        QTest::newRow("size selector 38: full 32") << 10 << 0 << 38 << 23 << true << int(AztecOk);
        QTest::newRow("reader initialisation 1") << 10 << 1 << 0 << 23 << true << int(AztecOk);
    }

    void resultCodes()
    {
        QFETCH(int, length);
        QFETCH(int, readerInit);
        QFETCH(int, sizeSelector);
        QFETCH(int, percentage);
        QFETCH(bool, resultPointer);
        QFETCH(int, code);
        const QByteArray data = sample(std::max(0, length));
        // The fields start from their defaults, and all three flags are set so that each value of
        // the table row is taken into account.
        AztecParams p;
        p.flags = AztecUseReaderInit | AztecUseSizeSelector | AztecUsePercentage;
        p.readerInit = static_cast<unsigned char>(readerInit);
        p.sizeSelector = static_cast<unsigned char>(sizeSelector);
        p.percentage = static_cast<unsigned char>(percentage);
        // Starts as null so that the comparison below can tell that a symbol is handed out exactly
        // when the code is AztecOk.
        AztecSymbol *symbol = nullptr;
        const int result = aztecEncode(resultPointer ? &symbol : nullptr, length < 0 ? nullptr : bytes(data),
                                       length < 0 ? 5 : size_t(length), &p);
        QCOMPARE(result, code);
        QCOMPARE(symbol != nullptr, code == AztecOk);
        // A selector of 3 or more forces table row selector - 3, so the width must be that row's
        // side even where a smaller symbol would hold the data.
        if (symbol && sizeSelector >= 3)
            QCOMPARE(int(symbol->width), aztecRow(sizeSelector - 3).side);
        // Refused rows pass null here, so releasing nothing must do no harm; the second call
        // checks the same after a success.
        aztecRelease(symbol);
        aztecRelease(nullptr);
    }

    // The engine's image, turned by 180 degrees, is the standard symbol: its
    // bull's-eye and the orientation marks of the mode-message ring, which a
    // reader finds in a mirrored symbol too.
    void standardStructure_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("scale");
        QTest::newRow("compact 1") << 5 << 1;
        QTest::newRow("compact, scale 3") << 30 << 3;
        QTest::newRow("full range 1") << 8 << 2;
        // Row 8 is the 37-module symbol, large enough to have reference-grid lines away from the
        // centre. Its length is searched for because it depends on the sample's stuffing.
        QTest::newRow("full range 5") << firstLengthForRow(8, 10) << 1;
        QTest::newRow("full range 12") << 400 << 1;
    }

    void standardStructure()
    {
        QFETCH(int, length);
        QFETCH(int, scale);
        // 10 % is what the engine uses for level 0, the level asked for below; with another
        // percentage the plan could name a different symbol from the one drawn.
        const AztecPlan p = planFor(sample(length), 10);
        const bool compact = aztecRow(p.row).compact;
        const StandardSymbol symbol = standardSymbol(sample(length), 0, scale);
        QCOMPARE(symbol.side(), aztecRow(p.row).side);
        const int c = symbol.centre();
        // The bull's-eye reaches 4 modules from the centre in a compact symbol (9 x 9) and 6 in a
        // full one (13 x 13).
        const int reach = compact ? 4 : 6;
        for (int y = c - reach; y <= c + reach; ++y) {
            for (int x = c - reach; x <= c + reach; ++x) {
                // The larger of the two distances numbers the square ring a module lies on. Even
                // rings are dark, starting with the centre module as ring 0.
                const int d = std::max(std::abs(x - c), std::abs(y - c));
                QVERIFY2(symbol.dark(x, y) == (d % 2 == 0), qPrintable(QStringLiteral("bull's-eye %1,%2").arg(x).arg(y)));
            }
        }
        // The ring just outside the bull's-eye. Its corners have three, two, one and no dark
        // modules clockwise from the top left, so a turned or mirrored image fails at least one of
        // the checks.
        const int r = compact ? 5 : 7;
        // top-left
        QVERIFY(symbol.dark(c - r, c - r) && symbol.dark(c - r + 1, c - r) && symbol.dark(c - r, c - r + 1));
        // top-right
        QVERIFY(symbol.dark(c + r, c - r) && symbol.dark(c + r, c - r + 1) && !symbol.dark(c + r - 1, c - r));
        // bottom-right
        QVERIFY(symbol.dark(c + r, c + r - 1) && !symbol.dark(c + r, c + r) && !symbol.dark(c + r - 1, c + r));
        // bottom-left
        QVERIFY(!symbol.dark(c - r, c + r) && !symbol.dark(c - r + 1, c + r) && !symbol.dark(c - r, c + r - 1));
    }

    void referenceGrid()
    {
        const StandardSymbol symbol = standardSymbol(sample(firstLengthForRow(8, 10)), 0, 2);
        QCOMPARE(symbol.side(), 37);
        const int c = symbol.centre();
        // The lines lie 16 modules apart, counted from the centre: with 37 modules the centre is
        // 18 and the lines are 2, 18 and 34.
        for (int line : {c - 16, c, c + 16}) {
            for (int along = 0; along < symbol.side(); ++along) {
                // Left of the centre the remainder is 0 or -1, so comparing with 0 gives the right
                // alternation on both sides.
                const bool dark = (along - c) % 2 == 0;
                QVERIFY2(symbol.dark(along, line) == dark, qPrintable(QStringLiteral("row %1 at %2").arg(line).arg(along)));
                QVERIFY2(symbol.dark(line, along) == dark, qPrintable(QStringLiteral("column %1 at %2").arg(line).arg(along)));
            }
        }
    }

    void decodesWithZXing()
    {
        struct Case
        {
            QByteArray data;
            int eccLevel;
            int scale;
        };
        QVector<Case> cases;
        // Each short length at level 0, odd ones at scale 2 and even ones at scale 1, which
        // crosses the switch between the two length forms at 31 bytes.
        for (int length = 1; length <= 120; ++length)
            cases.append({sample(length), 0, 1 + length % 2});
        // Up to each level's capacity: the longest input the planning function accepts.
        const int percentages[] = {10, 23, 36, 50};
        for (int level = 1; level <= 3; ++level) {
            // Asking for the last row accepts any symbol, so this is the longest input for the
            // level. It is then tried in eighths, the last step being the full length.
            const int longest = lastLengthForRow(kAztecRows - 1, percentages[level]);
            for (int step = 1; step <= 8; ++step)
                cases.append({sample(longest * step / 8), level, 1});
        }
        // The capacity edge of every row at 23 %.
        for (int row = 0; row < kAztecRows; ++row) {
            const int edge = lastLengthForRow(row, 23);
            // The search also accepts smaller rows, so this proves that the length really lands on
            // the row meant to be tested.
            QCOMPARE(planFor(sample(edge), 23).row, row);
            cases.append({sample(edge), 1, 1});
        }
        // The text has two-byte UTF-8 characters, so bytes above 127 are read back at each scale.
        for (int scale = 1; scale <= 4; ++scale)
            cases.append({QByteArray("Aztec \xc5\xbc\xc3\xb3\xc5\x82w 123"), 2, scale});

        barcodetest::DecodeBatch batch(QStringLiteral("aztec"));
        for (int k = 0; k < cases.size(); ++k) {
            R7BarcodeEngineDescription d;
            d.kind = R7BarcodeEngineDescription::bcAztec;
            d.data = cases[k].data;
            d.eccLevel = cases[k].eccLevel;
            d.scale = cases[k].scale;
            QImage image;
            QVERIFY2(R7BarcodeEngine().GetBarcodeImage(d, image, 72), qPrintable(QString::number(k)));
            // The engine's image ends at the symbol's edge, so a white border four modules wide is
            // added, in pixels of the case's scale.
            QVERIFY(batch.add(QStringLiteral("aztec-%1-len%2-ecc%3").arg(k).arg(d.data.size()).arg(d.eccLevel),
                              barcodetest::padded(image, 4 * std::max(1, d.scale))));
        }
        const auto results = batch.decode(QStringLiteral("Aztec"));
        // Results are matched to cases by index, so a differing count must stop the test before
        // the loop.
        QCOMPARE(results.size(), cases.size());
        int quirks = 0;
        for (int k = 0; k < cases.size(); ++k) {
            // The table repeats the engine's percentages by level. The plan made with it gives the
            // word size, which readsBack needs to count the padding ones.
            const int percentage = percentages[std::clamp(cases[k].eccLevel, 0, 3)];
            const int wordBits = aztecRow(planFor(cases[k].data, percentage).row).wordBits;
            QVERIFY2(readsBack(results[k], cases[k].data, wordBits, &quirks), qPrintable(results[k].describe()));
        }
        // For information only: a symbol read with the extra bytes has already passed, and the
        // number of them fails nothing.
        qInfo("%d of %d symbols read with the reader's padding quirk", quirks, int(cases.size()));
    }
};

// The guiless main starts no GUI application, so the test runs without a display; drawing into a
// QImage needs none.
QTEST_GUILESS_MAIN(AztecEncoderTest)
#include "tst_aztecencoder.moc"

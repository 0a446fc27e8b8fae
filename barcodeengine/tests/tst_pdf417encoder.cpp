// PDF417 encoder: codewords of hand-made examples, sizing, row indicators and
// zero syndromes checked directly; then the encoder's bitmaps, drawn here at a
// clean module size, read back by ZXingReader, including symbols that use
// every pattern of every cluster and symbols with injected codeword errors.
#include "BarcodeTestSupport.h"
#include "Pdf417Checks.h"
#include "Pdf417Encoder.h"

#include <QHash>
#include <QtTest>

using namespace r7barcode;

namespace {

// Encodes through the text path with the engine's options. The length is passed separately, so a
// zero byte inside the text does not end it. A failure is left in the result's `error` for the
// test to check.
Pdf417Params encodeText(const QByteArray &text, int columns, int level)
{
    return pdf417Encoded(text.constData(), text.size(), kPdf417EngineOptions, columns, level);
}

// Feeds ready-made codewords to the encoder, bypassing text compaction, so a test can choose each
// value. The first one must be the count of them all, itself included, or the encoder reports
// invalid parameters. pdf417Init runs first so that the fields not set here have their initial
// values. The vector has to fit the codeword array, since std::copy checks no bounds.
Pdf417Params encodeRaw(const QVector<int> &codewords, int columns, int level)
{
    Pdf417Params p;
    pdf417Init(p);
    std::copy(codewords.begin(), codewords.end(), p.codewords.begin());
    p.codewordCount = codewords.size();
    p.options = Pdf417RawCodewords | kPdf417EngineOptions;
    p.columns = columns;
    p.errorLevel = level;
    pdf417Encode(p);
    return p;
}

// `count` must not exceed the codeword array, so tests compare codewordCount before calling this
// with an expected size.
QVector<int> firstCodewords(const Pdf417Params &p, int count)
{
    return QVector<int>(p.codewords.begin(), p.codewords.begin() + count);
}

// Reads one module from the packed bitmap. Each row starts on a new byte and the highest bit comes
// first: with 154 modules a row takes 153 / 8 + 1 = 20 bytes, and module 10 is bit 0x20 of the
// row's byte 1.
bool isBar(const Pdf417Params &p, int row, int module)
{
    const int rowBytes = (p.bitColumns - 1) / 8 + 1;
    const bool set = p.bits[size_t(row * rowBytes + module / 8)] & (0x80 >> (module % 8));
    // With the invert option a clear bit is a bar, so callers can ask for bars without knowing the
    // polarity.
    return (p.options & Pdf417InvertBitmap) ? !set : set;
}

// The codeword drawn at a 17-module slot of a row (slot 0 the left
// indicator), through the inverse of that row's pattern table; -1 if none.
int codewordAt(const Pdf417Params &p, int row, int slot)
{
    // Built once, on the first call, for all three tables together, which is why testing
    // inverse[0] is enough. If two codewords of a table shared a pattern, the hash would keep the
    // later one and the earlier would read back wrong.
    static QHash<quint32, int> inverse[3];
    if (inverse[0].isEmpty()) {
        for (int table = 0; table < 3; ++table) {
            for (int cw = 0; cw < kPdf417Prime; ++cw)
                inverse[table].insert(pdf417Pattern(table, cw), cw);
        }
    }
    // The start pattern fills the first 17 modules, hence slot + 1: slot 0 begins at module 17 and
    // the first data column at 34. The first module becomes the highest of the 17 bits.
    quint32 pattern = 0;
    for (int k = 0; k < 17; ++k)
        pattern = (pattern << 1) | (isBar(p, row, 17 * (slot + 1) + k) ? 1u : 0u);
    // Rows cycle through the three tables, so the same bars may mean another codeword, or none,
    // one row further down.
    return inverse[row % 3].value(pattern, -1);
}

// The bitmap at 3-pixel modules and 9-pixel rows with a quiet zone of four
// modules: a clean rendering, so a decoding failure points at the encoder.
QImage bitmapImage(const Pdf417Params &p)
{
    constexpr int kModule = 3;
    constexpr int kRow = 9;
    constexpr int kQuiet = 4 * kModule;
    // A 154-module symbol becomes 154 x 3 + 2 x 12 = 486 pixels wide.
    QImage image(p.bitColumns * kModule + 2 * kQuiet, p.rows * kRow + 2 * kQuiet, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int row = 0; row < p.rows; ++row) {
        for (int m = 0; m < p.bitColumns; ++m) {
            if (!isBar(p, row, m))
                continue;
            for (int y = 0; y < kRow; ++y) {
                // Written as opaque black, since the ARGB32 format keeps alpha in the top byte.
                // Spaces stay the white of the fill.
                for (int x = 0; x < kModule; ++x)
                    image.setPixel(kQuiet + m * kModule + x, kQuiet + row * kRow + y, 0xff000000u);
            }
        }
    }
    return image;
}

// Copies the 17 modules of one slot of a row over another (slot 0 is the left
// row indicator, slot 1 the first data column).
void overwriteSlot(Pdf417Params &p, int row, int to, int from)
{
    const int rowBytes = (p.bitColumns - 1) / 8 + 1;
    for (int k = 0; k < 17; ++k) {
        const int src = 17 * (from + 1) + k;
        const int dst = 17 * (to + 1) + k;
        unsigned char &byte = p.bits[size_t(row * rowBytes + dst / 8)];
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (dst % 8));
        const bool set = p.bits[size_t(row * rowBytes + src / 8)] & (0x80 >> (src % 8));
        // Slots do not start on byte boundaries, so one bit is changed at a time and the
        // neighbouring slot's bits in the same byte survive.
        byte = static_cast<unsigned char>(set ? (byte | mask) : (byte & ~mask));
    }
}

// Steps by 7 modulo 10, giving 3074185296 and then repeating, so any ten digits in a row contain
// each digit once.
QByteArray digits(int count)
{
    QByteArray text;
    for (int k = 0; k < count; ++k)
        text.append(char('0' + (k * 7 + 3) % 10));
    return text;
}

// Starts with a zero byte, so this text also checks that the length is taken from the size and not
// from a terminator.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// Raw symbols in byte compaction (924, groups of five codewords led by 0) that
// put every value 0 to 899 at least twice into rows of each cluster. Each has
// 30 columns and three codewords of room, so its final error level is 0: a
// reader can then correct one wrong codeword at most, and a wrong table entry
// used twice cannot hide.
struct CoverageSymbol
{
    QVector<int> codewords;
    QByteArray bytes;
};

QVector<CoverageSymbol> coverageSymbols()
{
    constexpr int kColumns = 30;
    constexpr int kRows = 30;
    // How often each value still has to appear in each cluster. Counts may drop below zero,
    // because 0 leads every group and values are reused as filler, so the tests below compare with
    // 0 by order and not by equality.
    QVector<QVector<int>> needed(3, QVector<int>(900, 2));
    QVector<int> nextValue(3, 0);
    // Hands out the next value the cluster still needs, going round from where it last stopped.
    // When nothing is needed any more, 900 steps bring it back to its starting value, which then
    // serves as filler until the symbol is full. The caller does the counting down.
    auto take = [&](int cluster) {
        int &v = nextValue[cluster];
        for (int tries = 0; tries < 900 && needed[cluster][v] <= 0; ++tries)
            v = (v + 1) % 900;
        const int value = v;
        v = (v + 1) % 900;
        return value;
    };
    auto stillNeeded = [&] {
        for (const auto &cluster : needed) {
            for (int n : cluster) {
                if (n > 0)
                    return true;
            }
        }
        return false;
    };

    QVector<CoverageSymbol> symbols;
    while (stillNeeded()) {
        CoverageSymbol s;
        // 30 x 30 - 3 = 897 codewords. Less the count word and the latch, 895 remain, which is
        // exactly 179 groups of five. Level 0 takes two of the three free places for check words;
        // level 1 would need four and cannot fit.
        const int count = kColumns * kRows - 3;
        s.codewords = {count, kPdf417LatchByteFull};
        while (s.codewords.size() < count) {
            quint64 group = 0;
            for (int k = 0; k < 5; ++k) {
                // Worked out for each codeword because a group can cross a row end: the one
                // starting at index 27 has three codewords in row 0 and two in row 1, which uses
                // another cluster.
                const int cluster = (s.codewords.size() / kColumns) % 3;
                // Five free codewords could reach 900^5 - 1, more than the 48 bits of six bytes.
                // With 0 in front the group stays below 900^4, so it always has a six-byte form.
                const int value = k == 0 ? 0 : take(cluster);
                --needed[cluster][value];
                s.codewords.append(value);
                group = group * 900 + quint64(value);
            }
            // Six bytes, highest first, as byte compaction unpacks a group. These are what the
            // reader must return for the five codewords.
            for (int shift = 40; shift >= 0; shift -= 8)
                s.bytes.append(char((group >> shift) & 0xff));
        }
        symbols.append(s);
    }
    return symbols;
}

} // namespace

// Each test runs once per row of the _data function with the same name, if there is one. The first
// tests look at codewords, sizes and single patterns without a reader, so a fault is located
// before the ZXing tests judge whole images. Those collect images in a DecodeBatch, with the
// expected bytes in the same order, and decode them together at the end.
class Pdf417EncoderTest : public QObject
{
    Q_OBJECT

private slots:
    // One column at level 0 leaves no room for padding, so the data codewords
    // are exactly the encoder's.
    void codewords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVector<int>>("expected");
        // A, B, C are 0, 1, 2 and two values share a codeword: 0 x 30 + 1 = 1, then 2 x 30 + 29 =
        // 89 with 29 as the pad. The leading 3 counts itself.
        QTest::newRow("ABC") << QByteArray("ABC") << QVector<int>{3, 1, 89};
        // Numeric mode puts a 1 before the digits so leading zeros survive: 112345678 = 138 x
        // 900^2 + 628 x 900 + 478, after the latch 902.
        QTest::newRow("8 digits alone are numeric") << QByteArray("12345678") << QVector<int>{5, 902, 138, 628, 478};
        // 841 is 28 x 30 + 1, the latch to mixed and the digit 1. Near the end 88 is 2 x 30 + 28,
        // the digit 2 and the latch back to alpha for the A.
        QTest::newRow("12 digits and a letter are text")
            << QByteArray("123456789012A") << QVector<int>{9, 841, 63, 125, 187, 249, 1, 88, 29};
        // One digit more than the row above makes the run switch to numeric (902). After it 900
        // returns to text, and CD is 2 x 30 + 3 = 63.
        QTest::newRow("13 digits inside text")
            << QByteArray("AB1234567890123CD") << QVector<int>{10, 1, 902, 17, 110, 836, 811, 223, 900, 63};
        // The A is padded to 29 so the pair is complete before 913, which shifts for the single
        // byte 200 (0xc8); text then goes on without a latch. The literal is in two parts because
        // B and C are hex digits and would be read as part of the \x escape.
        QTest::newRow("lone byte merged into text")
            << QByteArray("A\xc8" "BC") << QVector<int>{5, 29, 913, 200, 32};
        // a=0 (alpha), b: latch lower 27 then 1; "A" in lower with no two alpha
        // after: shift 27, 0; space 26 in lower; pad.
        QTest::newRow("lower with shifted capital")
            << QByteArray("abA c") << QVector<int>{5, 27 * 30 + 0, 1 * 30 + 27, 0 * 30 + 26, 2 * 30 + 29};
        // ";<>" in alpha: latch punctuation through mixed (28, 25), then back
        // to alpha with 29 for "A"; the pad makes the pair.
        QTest::newRow("punctuation latch")
            << QByteArray(";<>A") << QVector<int>{5, 28 * 30 + 25, 0 * 30 + 1, 2 * 30 + 29, 0 * 30 + 29};
        // "," in alpha is taken as mixed (latch 28, 13).
        QTest::newRow("comma as mixed") << QByteArray("A,") << QVector<int>{3, 0 * 30 + 28, 13 * 30 + 29};
    }

    void codewords()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVector<int>, expected);
        const Pdf417Params p = encodeText(text, 1, 0);
        QCOMPARE(p.error, int(Pdf417Ok));
        QCOMPARE(p.codewordCount, expected.size());
        QCOMPARE(firstCodewords(p, expected.size()), expected);
        QVERIFY(barcodetest::pdf417ZeroSyndromes(p));
    }

    void byteLatch_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("latch");
        QTest::newRow("12 bytes") << 12 << int(kPdf417LatchByteFull);
        QTest::newRow("13 bytes") << 13 << int(kPdf417LatchByte);
    }

    void byteLatch()
    {
        QFETCH(int, length);
        QFETCH(int, latch);
        const Pdf417Params p = encodeText(QByteArray(length, '\x80'), 1, 0);
        QCOMPARE(p.error, int(Pdf417Ok));
        QCOMPARE(p.codewords[1], latch);
        // Count word and latch, then five codewords for each full six bytes and one for each byte
        // left over: 12 bytes give 2 + 10 = 12, and 13 give 2 + 11 = 13.
        QCOMPARE(p.codewordCount, 2 + length - length / 6);
    }

    void errors_data()
    {
        QTest::addColumn<QVector<int>>("raw"); // empty: text of `length` bytes
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("error");
        QTest::newRow("5421 bytes") << QVector<int>{} << 5421 << int(Pdf417TextTooBig);
        // 1109 bytes take 2 + 1109 - 184 = 927 codewords. One byte less gives 926, which with the
        // two check words of level 0 makes 928, the most a PDF417 symbol holds.
        QTest::newRow("bytes past 926 codewords") << QVector<int>{} << 1109 << int(Pdf417TextTooBig);
        QTest::newRow("bytes at 926 codewords") << QVector<int>{} << 1108 << int(Pdf417Ok);
        QTest::newRow("raw count differs") << QVector<int>{3, 1} << 0 << int(Pdf417InvalidParameters);
        QTest::newRow("raw count 0") << QVector<int>{} << -1 << int(Pdf417InvalidParameters);
        // Codewords run from 0 to 928, so 929 is the first value without a pattern.
        QTest::newRow("raw value past the tables")
            << QVector<int>{3, 1, 929} << 0 << int(Pdf417InvalidParameters);
        QTest::newRow("raw negative value") << QVector<int>{3, -1, 1} << 0 << int(Pdf417InvalidParameters);
        QTest::newRow("raw valid") << QVector<int>{3, 1, 89} << 0 << int(Pdf417Ok);
    }

    void errors()
    {
        QFETCH(QVector<int>, raw);
        QFETCH(int, length);
        QFETCH(int, error);
        // A positive length selects the text path; 0 and -1 both select the raw one, where an
        // empty vector means a count of 0.
        const Pdf417Params p = length > 0 ? encodeText(QByteArray(length, '\x80'), 5, 2) : encodeRaw(raw, 5, 2);
        QCOMPARE(p.error, error);
        // The bitmap must exist exactly when encoding succeeded, so a failed call cannot leave
        // something that looks drawable.
        QCOMPARE(p.bits.empty(), error != Pdf417Ok);
    }

    // 30 capitals are 16 codewords; 5 columns. The requested level sets the
    // size, and the level rises to fill it; an out-of-range level is clamped.
    void sizing_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("finalLevel");
        // 16 + 2 check words need 18 places, so 4 rows of 5. The 20 places leave four for
        // checking, which is what level 1 uses.
        QTest::newRow("level 0") << 0 << 4 << 5 << 1;
        QTest::newRow("level -3") << -3 << 4 << 5 << 1;
        QTest::newRow("level 2") << 2 << 5 << 5 << 2;
        QTest::newRow("level 3") << 3 << 7 << 5 << 3;
        QTest::newRow("level 5") << 5 << 16 << 5 << 5;
        // 16 + 512 codewords need 106 rows: 90 rows of 6 columns instead.
        QTest::newRow("level 9 is 8") << 9 << 90 << 6 << 8;
        QTest::newRow("level 256 is 8") << 256 << 90 << 6 << 8;
    }

    void sizing()
    {
        QFETCH(int, level);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, finalLevel);
        const Pdf417Params p = encodeText(QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD"), 5, level);
        QCOMPARE(p.error, int(Pdf417Ok));
        QCOMPARE(p.rows, rows);
        QCOMPARE(p.columns, columns);
        QCOMPARE(p.errorLevel, finalLevel);
        // Level n has 2 << n check words: 4 x 5 - 4 = 16 at level 1, and 90 x 6 - 512 = 28 at
        // level 8.
        QCOMPARE(p.codewordCount, rows * columns - (2 << finalLevel));
        QCOMPARE(p.codewords[0], p.codewordCount);
        // Places that no higher level can use are padded with the text latch, which adds nothing
        // to the decoded text. At level 2 the 25 places less 8 check words leave 17, so one pad at
        // index 16.
        for (int k = 16; k < p.codewordCount; ++k)
            QCOMPARE(p.codewords[size_t(k)], int(kPdf417LatchText));
        // 69 is the start pattern, the two row indicators of 17 modules each and the stop pattern
        // of 18.
        QCOMPARE(p.bitColumns, 17 * columns + 69);
        QCOMPARE(p.bitLength, rows * ((p.bitColumns - 1) / 8 + 1));
        QVERIFY(barcodetest::pdf417ZeroSyndromes(p));
    }

    void fiveColumnsGeometry()
    {
        const Pdf417Params p = encodeText(QByteArray("geometry"), 5, 2);
        QCOMPARE(p.bitColumns, 154);
        QCOMPARE(p.bitLength, p.rows * 20);
    }

    void rowIndicators()
    {
        const Pdf417Params p = encodeText(QByteArray("A"), 1, 0);
        QCOMPARE(firstCodewords(p, 2), (QVector<int>{2, 29}));
        QCOMPARE(p.rows, 4);
        // With 4 rows, 1 column and level 0, the left indicators hold in turn (rows - 1) / 3 = 1,
        // level x 3 + (rows - 1) % 3 = 0 and columns - 1 = 0. Row 3 starts the cycle again and
        // adds 30 x (row / 3), giving 31. The right side carries the same three values in another
        // order.
        const int left[] = {1, 0, 0, 31};
        const int right[] = {0, 1, 0, 30};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(codewordAt(p, row, 0), left[row]);
            QCOMPARE(codewordAt(p, row, 2), right[row]);
            // With one column the row number is the codeword index. Rows 2 and 3 lie past
            // codewordCount, so this also checks that the check words follow the data in the array
            // and are drawn.
            QCOMPARE(codewordAt(p, row, 1), p.codewords[size_t(row)]);
            for (int k = 0; k < 17; ++k)
                QCOMPARE(isBar(p, row, k), bool(kPdf417StartPattern & (1u << (16 - k))));
            for (int k = 0; k < 18; ++k)
                QCOMPARE(isBar(p, row, 17 * 4 + k), bool(kPdf417StopPattern & (1u << (17 - k))));
        }
    }

    // Checks the coverage data itself by reading the drawn patterns back. If the symbols missed a
    // value, the ZXing test could pass without ever trying that table entry.
    void coverageReachesEveryPattern()
    {
        const QVector<CoverageSymbol> symbols = coverageSymbols();
        QVector<QVector<int>> seen(3, QVector<int>(900, 0));
        for (const CoverageSymbol &s : symbols) {
            const Pdf417Params p = encodeRaw(s.codewords, 30, 0);
            QCOMPARE(p.error, int(Pdf417Ok));
            // A higher level would let the reader repair a wrong pattern and hide it.
            QCOMPARE(p.errorLevel, 0);
            for (int row = 0; row < p.rows; ++row) {
                for (int column = 0; column < p.columns; ++column) {
                    const int cw = codewordAt(p, row, column + 1);
                    if (cw >= 0 && cw < 900)
                        ++seen[row % 3][cw];
                }
            }
        }
        for (int cluster = 0; cluster < 3; ++cluster) {
            for (int v = 0; v < 900; ++v)
                QVERIFY2(seen[cluster][v] >= 2, qPrintable(QStringLiteral("cluster %1 value %2").arg(cluster).arg(v)));
        }
    }

    void decodesWithZXing()
    {
        struct Case
        {
            const char *name;
            QByteArray text;
            int columns;
            int level;
        };
        const QByteArray mixedText("Paragon fiskalny nr 12/2024: suma 123,45 PLN; VAT A=23%, B=8% <ok> [x] {y} ~!?");
        // Covers the switches between compaction modes, the numeric group limit of 44 digits from
        // both sides, and sizes close to a full symbol. Levels and columns out of range must still
        // encode, since each case is required to end with Pdf417Ok.
        const Case cases[] = {
            {"text", QByteArray("Hello World"), 5, 2},
            {"lower upper mixed punct", mixedText, 5, 2},
            {"punctuation runs", QByteArray(";<>@[\\]_`~!\"|()?{}'"), 5, 2},
            {"mixed runs", QByteArray("12&#-./+%*=^ 34"), 3, 1},
            {"control characters", QByteArray("a\tb\r\nc"), 2, 0},
            {"digits 8", digits(8), 5, 2},
            {"digits 12", digits(12), 5, 2},
            {"digits 13", digits(13), 5, 2},
            {"digits 44", digits(44), 5, 2},
            {"digits 45", digits(45), 5, 2},
            {"digits inside text", QByteArray("NIP ") + digits(13) + QByteArray(" / ") + digits(45), 6, 3},
            {"every byte", allBytes(), 10, 3},
            {"bytes and text", QByteArray("abc\x01\x02\x03\x04\x05\x06\x07xyz\xff"), 5, 2},
            {"bytes near the limit", QByteArray(1108, '\xa5'), 30, 0},
            {"digits near the limit", digits(2640), 30, 0},
            {"text near the limit", QByteArray(1800, 'Q'), 30, 0},
            {"one column", QByteArray("one column"), 1, 0},
            {"thirty columns", QByteArray("thirty columns"), 30, 3},
            {"level -1", QByteArray("level"), 4, -1},
            {"level 9", QByteArray("level"), 4, 9},
            {"level 100", QByteArray("level"), 4, 100},
            {"columns 0", QByteArray("columns"), 0, 2},
            {"columns 99", QByteArray("columns"), 99, 2},
        };
        barcodetest::DecodeBatch batch(QStringLiteral("pdf417encoder"));
        QList<QByteArray> expected;
        int n = 0;
        for (const Case &c : cases) {
            const Pdf417Params p = encodeText(c.text, c.columns, c.level);
            QVERIFY2(p.error == Pdf417Ok, c.name);
            QVERIFY2(barcodetest::pdf417ZeroSyndromes(p), c.name);
            // The running number keeps image names distinct across both loops, and spaces become
            // hyphens.
            QVERIFY(batch.add(QStringLiteral("%1-%2").arg(n++).arg(QString::fromLatin1(c.name).replace(' ', '-')),
                              bitmapImage(p)));
            expected.append(c.text);
        }
        for (const CoverageSymbol &s : coverageSymbols()) {
            const Pdf417Params p = encodeRaw(s.codewords, 30, 0);
            QVERIFY(barcodetest::pdf417ZeroSyndromes(p));
            QVERIFY(batch.add(QStringLiteral("%1-coverage").arg(n++), bitmapImage(p)));
            expected.append(s.bytes);
        }
        const QString mismatch = barcodetest::firstMismatch(batch.decode(QStringLiteral("PDF417")), expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // With level n the symbol has 2^(n+1) check words; 2^n - 1 wrong data
    // codewords (each overwritten by its row's left indicator) must still read
    // back as the original bytes.
    void correctsInjectedErrors()
    {
        const QByteArray text("Error correction keeps this text readable: 0123456789 abc XYZ");
        barcodetest::DecodeBatch batch(QStringLiteral("pdf417errors"));
        QList<QByteArray> expected;
        for (int level = 2; level <= 5; ++level) {
            Pdf417Params p = encodeText(text, 6, level);
            // The number of errors below is derived from the requested level, so the encoder must
            // not have raised it.
            QCOMPARE(p.errorLevel, level);
            // An error at an unknown place costs two check words, and PDF417 keeps two back for
            // detection. Level 2 has 8, so (8 - 2) / 2 = 3 errors are the most it can correct.
            const int errors = (1 << level) - 1;
            int done = 0;
            for (int row = 0; row < p.rows && done < errors; ++row) {
                for (int column = 0; column < p.columns && done < errors; ++column) {
                    // Keeps the damage to data codewords. From here on the remaining rows stop at
                    // their first column too.
                    if (row * p.columns + column >= p.codewordCount)
                        break;
                    // Copying an equal codeword would change nothing, yet would be counted as an
                    // error.
                    if (codewordAt(p, row, column + 1) == codewordAt(p, row, 0))
                        continue;
                    // The indicator comes from the same row and so from the same table. The slot
                    // still reads as a valid codeword, a wrong value the reader gets no hint
                    // about.
                    overwriteSlot(p, row, column + 1, 0);
                    ++done;
                }
            }
            // Fails if the symbol had too few data codewords to damage, which would make the test
            // weaker than it claims.
            QCOMPARE(done, errors);
            QVERIFY(batch.add(QStringLiteral("level%1").arg(level), bitmapImage(p)));
            expected.append(text);
        }
        const QString mismatch = barcodetest::firstMismatch(batch.decode(QStringLiteral("PDF417")), expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

QTEST_GUILESS_MAIN(Pdf417EncoderTest)
#include "tst_pdf417encoder.moc"

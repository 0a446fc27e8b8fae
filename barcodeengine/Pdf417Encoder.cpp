/*
 * Turns bytes, or codewords supplied by the caller, into the bitmap of a PDF417 symbol. Input
 * bytes are cut into text, byte and digit runs, and a compaction for each kind packs them into
 * codewords through one sink that writes to the caller's record. The encoder then picks a size
 * with room for data and check words, raises the error level to use spare room, pads, appends
 * Reed-Solomon check words and draws the rows. The order matters, because later steps read the
 * counts and dimensions that earlier ones left in the record.
 */
#include "Pdf417Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace r7barcode {

namespace {

// The first index is the row number mod 3, the second the codeword itself.
const quint32 kPatterns[3][kPdf417Prime] = {
#include "tables/pdf417_patterns.inc"
};

// ---------------------------------------------------------------- segmentation

struct Run
{
    char type; // 'T' text, 'N' numeric, 'B' bytes
    int start;
    int end; // one past the last byte
    int length() const { return end - start; }
};

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Matches the bytes that textClass gives at least one sub-mode; other bytes can sit in a text run
// only as shifted bytes.
bool isTextByte(unsigned char c)
{
    return (c >= 32 && c <= 126) || c == 9 || c == 10 || c == 13;
}

// Cuts [from, to) into alternating text and byte runs.
void appendTextAndByteRuns(std::vector<Run> &runs, const unsigned char *text, int from, int to)
{
    // An empty range adds no run, which happens when the input begins or ends with a numeric run.
    int k = from;
    while (k < to) {
        const bool textRun = isTextByte(text[k]);
        const int start = k;
        while (k < to && isTextByte(text[k]) == textRun)
            ++k;
        runs.push_back({textRun ? 'T' : 'B', start, k});
    }
}

// An index outside the list gives false, so callers may ask for k - 1 and k + 1 at either end
// without a check of their own.
bool runIs(const std::vector<Run> &runs, int index, char type)
{
    return index >= 0 && index < int(runs.size()) && runs[size_t(index)].type == type;
}

// Has no range check: call it only after runIs has accepted the same index.
int runLength(const std::vector<Run> &runs, int index)
{
    return runs[size_t(index)].length();
}

// Runs [first, last] become one run of the given type.
void mergeRuns(std::vector<Run> &runs, int first, int last, char type)
{
    // Runs cover the input without gaps, so moving the end of the first run takes in the bytes of
    // the runs erased after it.
    runs[size_t(first)].end = runs[size_t(last)].end;
    runs[size_t(first)].type = type;
    runs.erase(runs.begin() + first + 1, runs.begin() + last + 1);
}

// A single byte between two text runs long enough to carry it goes into text
// (as a shifted byte). Returns true after a merge.
bool mergeLoneByteIntoText(std::vector<Run> &runs)
{
    for (int k = 0; k < int(runs.size()); ++k) {
        if (runIs(runs, k, 'B') && runLength(runs, k) == 1 && runIs(runs, k - 1, 'T') && runIs(runs, k + 1, 'T')
            && runLength(runs, k - 1) + runLength(runs, k + 1) >= 3) {
            mergeRuns(runs, k - 1, k + 1, 'T');
            return true;
        }
    }
    return false;
}

// A neighbour that a run absorbs: for a long text run a lone byte or text, for
// a byte run a short text run or bytes.
bool absorbable(const std::vector<Run> &runs, int index, char absorber)
{
    if (absorber == 'T')
        return (runIs(runs, index, 'B') && runLength(runs, index) == 1) || runIs(runs, index, 'T');
    return (runIs(runs, index, 'T') && runLength(runs, index) < 5) || runIs(runs, index, 'B');
}

// Does one merge at most and then returns, because the merge shifts the indexes behind it. Numeric
// runs neither absorb nor get absorbed. A merge shortens the list by at least one run, so the
// caller's loop ends.
bool absorbNeighbours(std::vector<Run> &runs, char absorber)
{
    for (int k = 0; k < int(runs.size()); ++k) {
        if (!runIs(runs, k, absorber) || (absorber == 'T' && runLength(runs, k) < 5))
            continue;
        const bool left = absorbable(runs, k - 1, absorber);
        const bool right = absorbable(runs, k + 1, absorber);
        if (!left && !right)
            continue;
        mergeRuns(runs, left ? k - 1 : k, right ? k + 1 : k, absorber);
        return true;
    }
    return false;
}

// Long digit stretches are split off first, then the rest is cut by byte kind, then short runs are
// merged to save latches. Text merges before bytes: text 6, bytes 2, text 4 keeps the long text,
// while the byte run takes the short one and becomes 6 long.
std::vector<Run> segment(const unsigned char *text, int length)
{
    std::vector<Run> runs;
    int stretchStart = 0;
    int k = 0;
    while (k < length) {
        int digits = 0;
        while (k + digits < length && isDigit(text[k + digits]))
            ++digits;
        // Shorter digit stretches stay in the text around them. "AB" and 13 digits give the text
        // run [0, 2) and the numeric run [2, 15).
        if (digits >= 13) {
            appendTextAndByteRuns(runs, text, stretchStart, k);
            runs.push_back({'N', k, k + digits});
            k += digits;
            stretchStart = k;
        } else {
            // Jumps over a short digit stretch at once; the minimum of 1 moves past a non-digit,
            // without which the loop would stand still.
            k += std::max(digits, 1);
        }
    }
    appendTextAndByteRuns(runs, text, stretchStart, length);

    // Each rule restarts from the first run after every merge.
    while (mergeLoneByteIntoText(runs)) {
    }
    while (absorbNeighbours(runs, 'T')) {
    }
    while (absorbNeighbours(runs, 'B')) {
    }

    // Input made of 8 to 12 digits alone goes numeric too; with 13 or more it already is a numeric
    // run.
    if (runs.size() == 1 && runs[0].type == 'T' && runs[0].length() >= 8
        && std::all_of(text + runs[0].start, text + runs[0].end, isDigit)) {
        runs[0].type = 'N';
    }
    return runs;
}

// ---------------------------------------------------------------- compaction

class CodewordSink
{
public:
    // Slot 0 is kept for the symbol length descriptor, which encodeText fills in when the final
    // count is known.
    explicit CodewordSink(Pdf417Params &params) : m_params(params) { m_params.codewordCount = 1; }

    int count() const { return m_params.codewordCount; }
    // Callers check the room first; the array still never overflows.
    void put(int codeword)
    {
        if (m_params.codewordCount < kPdf417MaxSymbolCodewords)
            m_params.codewords[size_t(m_params.codewordCount++)] = codeword;
    }

private:
    Pdf417Params &m_params;
};

// Six bytes become five codewords, since 256^6 is below 900^5, and bytes left over take one
// codeword each: 13 bytes give 5 + 5 + 1 = 11. The latch must already be in the sink so that the
// room check counts it.
bool byteCompaction(CodewordSink &sink, const unsigned char *bytes, int length)
{
    if (sink.count() + length - length / 6 >= kPdf417MaxDataCodewords + 1)
        return false;
    int k = 0;
    for (; k + 6 <= length; k += 6) {
        quint64 value = 0;
        for (int j = 0; j < 6; ++j)
            value = (value << 8) | bytes[k + j];
        int digits[5];
        // Division yields the lowest digit first, so the array is filled from the back to come out
        // highest digit first.
        for (int j = 4; j >= 0; --j, value /= 900)
            digits[j] = int(value % 900);
        for (int digit : digits)
            sink.put(digit);
    }
    for (; k < length; ++k)
        sink.put(bytes[k]);
    return true;
}

// One group of at most 44 digits, with a leading 1, in base 900. Up to 45
// decimal digits do not fit in 64 bits, so the division is done digit by digit.
void numericGroup(CodewordSink &sink, const unsigned char *digits, int count)
{
    std::vector<int> decimal;
    decimal.reserve(size_t(count) + 1);
    // The leading 1 keeps leading zeros: without it "007" and "7" would be the same number.
    decimal.push_back(1);
    for (int k = 0; k < count; ++k)
        decimal.push_back(digits[k] - '0');

    // Enough for the largest group: 900^15 is about 2.06e44, and a 1 followed by 44 digits stays
    // below 2e44. For "123" the number 1123 gives two codewords, 1 and 223.
    const int outputs = count / 3 + 1;
    std::vector<int> base900(size_t(outputs), 0);
    for (int out = outputs - 1; out >= 0; --out) {
        int remainder = 0;
        // One pass of long division by 900, leaving the quotient in place. The remainder stays
        // below 900, so current is at most 8999 and each quotient digit fits 0 to 9.
        for (int &d : decimal) {
            const int current = remainder * 10 + d;
            d = current / 900;
            remainder = current % 900;
        }
        base900[size_t(out)] = remainder;
    }
    for (int digit : base900)
        sink.put(digit);
}

bool numericCompaction(CodewordSink &sink, const unsigned char *digits, int length)
{
    const int partial = length % 44;
    // A full group of 44 digits takes 15 codewords, a shorter last one a third of its length plus
    // 1: 50 digits need 15 + 3 = 18.
    const int needed = 15 * (length / 44) + (partial ? partial / 3 + 1 : 0);
    if (sink.count() + needed > kPdf417MaxDataCodewords)
        return false;
    for (int k = 0; k < length; k += 44)
        numericGroup(sink, digits + k, std::min(44, length - k));
    return true;
}

// Text compaction: sub-modes and their codes.
enum SubMode : unsigned { Alpha = 1, Lower = 2, Mixed = 4, Punct = 8 };
constexpr int kLatchLower = 27;     // from alpha and mixed; a shift to alpha from lower
constexpr int kLatchMixed = 28;     // from alpha and lower; a latch to alpha from mixed
constexpr int kShiftPunct = 29;     // a latch to alpha from punctuation; the pad
constexpr int kLatchPunct = 25;     // from mixed
constexpr int kSpaceValue = 26;

const char kMixedChars[] = "0123456789&\r\t,:#-.$/+%*=^";
const char kPunctChars[] = ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'";

struct TextClass
{
    unsigned modes = 0; // SubMode bits; 0 for a byte that text cannot hold
    int value = 0;      // the same in every sub-mode that holds the character
};

struct TextClassTable
{
    TextClass entries[256];
    TextClassTable()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            entries[c] = {Alpha, c - 'A'};
        for (int c = 'a'; c <= 'z'; ++c)
            entries[c] = {Lower, c - 'a'};
        entries[int(' ')] = {Alpha | Lower | Mixed, kSpaceValue};
        for (int k = 0; kMixedChars[k]; ++k)
            entries[static_cast<unsigned char>(kMixedChars[k])] = {Mixed, k};
        // Runs after the mixed loop and adds its bit with |=, so a character in both lists keeps
        // both modes.
        for (int k = 0; kPunctChars[k]; ++k) {
            TextClass &entry = entries[static_cast<unsigned char>(kPunctChars[k])];
            entry.modes |= Punct;
            entry.value = k; // equal to the mixed value where a character has both
        }
    }
};

const TextClass &textClass(unsigned char c)
{
    static const TextClassTable table;
    return table.entries[c];
}

// Encodes a run into m_list first, so its cost is known before anything reaches the sink. Call
// run() once, then codewordsNeeded() and emit(). It starts in alpha, the sub-mode in force at the
// start of a symbol and after a text latch.
class TextCompactor
{
public:
    TextCompactor(const unsigned char *text, int start, int end) : m_text(text), m_end(end), m_at(start) {}

    // Half-codewords (and shifted bytes as 913, byte) of the whole run.
    void run()
    {
        // The position is a member because nextTwoAre looks ahead from it. "aBc" gives the halves
        // 27, 0, 27, 1, 2 and the pad 29, which emit packs as 810, 811 and 89.
        for (; m_at < m_end; ++m_at)
            character(m_text[m_at]);
        if (m_halves % 2)
            half(kShiftPunct);
    }

    int codewordsNeeded() const { return m_halves / 2 + 2 * m_shiftedBytes; }

    void emit(CodewordSink &sink) const
    {
        for (size_t k = 0; k < m_list.size();) {
            // Entries are read in pairs. Halves stay below 30 and a shift begins on an even index,
            // so 913 here can't be mistaken for a half or a byte value.
            if (m_list[k] == kPdf417ShiftByte) {
                sink.put(kPdf417ShiftByte);
                sink.put(m_list[k + 1]);
            } else {
                sink.put(30 * m_list[k] + m_list[k + 1]);
            }
            k += 2;
        }
    }

private:
    void half(int value)
    {
        m_list.push_back(value);
        ++m_halves;
    }

    // Looks at the two characters after the current one and gives false near the end of the run,
    // so short stretches use a shift instead of a latch.
    bool nextTwoAre(unsigned mode) const
    {
        return m_at + 2 < m_end && (textClass(m_text[m_at + 1]).modes & mode)
            && (textClass(m_text[m_at + 2]).modes & mode);
    }

    void shiftedByte(unsigned char c)
    {
        // A shifted byte takes whole codewords, so an open half must be completed first. From
        // punctuation the filler 29 is a latch to alpha, and m_mode has to follow it or later
        // characters would be coded in the wrong sub-mode.
        if (m_halves % 2) {
            half(kShiftPunct);
            if (m_mode == Punct)
                m_mode = Alpha;
        }
        m_list.push_back(kPdf417ShiftByte);
        m_list.push_back(c);
        ++m_shiftedBytes;
    }

    // Three punctuation characters in a row are worth a latch; otherwise a shift covers this one
    // and m_mode stays. Alpha and lower have no direct latch to punctuation, so they pass through
    // mixed: 28, 25, then the value.
    void punctuation(int value, bool latchThroughMixed)
    {
        if (nextTwoAre(Punct)) {
            if (latchThroughMixed)
                half(kLatchMixed);
            half(kLatchPunct);
            m_mode = Punct;
        } else {
            half(kShiftPunct);
        }
        half(value);
    }

    void character(unsigned char c)
    {
        const TextClass &cls = textClass(c);
        if (cls.modes == 0)
            return shiftedByte(c);
        if (cls.modes & m_mode)
            return half(cls.value);

        switch (m_mode) {
        case Alpha:
        case Lower:
            if (m_mode == Alpha && (cls.modes & Lower)) {
                half(kLatchLower);
                m_mode = Lower;
            } else if (m_mode == Lower && (cls.modes & Alpha)) {
                // Lower has no direct latch to alpha: 28 goes to mixed and the second 28 from
                // there to alpha. A shift costs one half but covers a single capital.
                if (nextTwoAre(Alpha)) {
                    half(kLatchMixed);
                    half(kLatchMixed);
                    m_mode = Alpha;
                } else {
                    half(kLatchLower); // shift to alpha for this character
                }
            } else if (cls.modes & Mixed) {
                // Tested before punctuation, so a character in both sets, such as a comma, goes to
                // mixed.
                half(kLatchMixed);
                m_mode = Mixed;
            } else {
                return punctuation(cls.value, true);
            }
            return half(cls.value);
        case Mixed:
            if (cls.modes & Lower) {
                half(kLatchLower);
                m_mode = Lower;
            } else if (cls.modes & Alpha) {
                half(kLatchMixed);
                m_mode = Alpha;
            } else {
                return punctuation(cls.value, false);
            }
            return half(cls.value);
        default: // punctuation: back to alpha, then the character again
            // The repeated call goes one level deep, because the alpha case doesn't come back
            // here.
            half(kShiftPunct);
            m_mode = Alpha;
            return character(c);
        }
    }

    const unsigned char *m_text;
    int m_end;
    int m_at;
    unsigned m_mode = Alpha;
    std::vector<int> m_list;
    // Counts halves without shifted bytes, so its parity tells whether a codeword is still open.
    int m_halves = 0;
    int m_shiftedBytes = 0;
};

bool textCompaction(CodewordSink &sink, const unsigned char *text, int start, int end)
{
    TextCompactor compactor(text, start, end);
    compactor.run();
    if (sink.count() + compactor.codewordsNeeded() >= kPdf417MaxDataCodewords + 1)
        return false;
    compactor.emit(sink);
    return true;
}

// Fills the record's codewords run by run and returns false at the first run that doesn't fit,
// leaving those already written. Empty input has no runs and gives the descriptor alone, a count
// of 1.
bool encodeText(Pdf417Params &p, const unsigned char *text, int length)
{
    CodewordSink sink(p);
    const std::vector<Run> runs = segment(text, length);
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run &run = runs[k];
        bool fits = false;
        switch (run.type) {
        case 'B':
            // The latch also tells a reader whether the run is made up entirely of groups of six
            // or may end in single bytes.
            sink.put(run.length() % 6 == 0 ? kPdf417LatchByteFull : kPdf417LatchByte);
            fits = byteCompaction(sink, text + run.start, run.length());
            break;
        case 'N':
            sink.put(kPdf417LatchNumeric);
            fits = numericCompaction(sink, text + run.start, run.length());
            break;
        default:
            if (k > 0) // text is the mode a symbol starts in
                sink.put(kPdf417LatchText);
            fits = textCompaction(sink, text, run.start, run.end);
            break;
        }
        if (!fits)
            return false;
    }
    p.codewords[0] = sink.count();
    return true;
}

// ---------------------------------------------------------------- sizing

int maxErrorLevelFor(int room)
{
    // Level n needs 2 << n check words. A room of 40 gives level 4, since 32 fit and 64 don't; a
    // room below 2 gives -1, no level at all.
    int level = -1;
    while (level < kPdf417MaxErrorLevel && (2 << (level + 1)) <= room)
        ++level;
    return level;
}

int defaultErrorLevel(int count)
{
    if (count <= 40)
        return 2;
    if (count <= 160)
        return 3;
    if (count <= 320)
        return 4;
    return 5;
}

// Beyond 928 codewords the symbol becomes the largest near-square one.
void limitToLargestSymbol(Pdf417Params &p)
{
    if (p.columns * p.rows <= kPdf417MaxSymbolCodewords)
        return;
    // Both shapes hold exactly 928 codewords, and chooseSize is called with a total of at most
    // 928, so the data still fits.
    if (p.columns < 22) {
        p.columns = 16;
        p.rows = 58;
    } else {
        p.columns = 29;
        p.rows = 32;
    }
}

void fixedColumns(Pdf417Params &p, int total)
{
    // Rounds the division up and keeps the minimum of 3 rows. If that takes more than 90 rows, the
    // column count gives way: 100 codewords in 1 column become 2 columns of 90 rows.
    p.rows = std::max(3, (total - 1) / p.columns + 1);
    if (p.rows > 90) {
        p.rows = 90;
        p.columns = (total - 1) / 90 + 1;
    }
}

void fixedRows(Pdf417Params &p, int total)
{
    // Rounds up as well; past 30 columns the row count gives way. For 928 codewords in 3 rows that
    // means 30 by 31 = 930, which limitToLargestSymbol then turns into 29 by 32.
    p.columns = (total - 1) / p.rows + 1;
    if (p.columns > 30) {
        p.columns = 30;
        p.rows = (total - 1) / 30 + 1;
    }
}

// Columns for the wanted width-to-height ratio; NaN and infinities from the
// float inputs end in the clamped range instead of an undefined conversion.
int columnsForAspect(const Pdf417Params &p, int total)
{
    const double ratio = std::isnan(p.aspectRatio) ? 0.001 : std::clamp(double(p.aspectRatio), 0.001, 1000.0);
    // Solves 17 * ratio * c^2 + b * c = total * rowHeight for c, which makes (height + 4) / (width
    // + 4) equal the ratio, so a larger ratio gives a taller symbol. For 100 codewords, ratio 0.5
    // and row height 3 the root is about 4.33; 0.5 is added for rounding, and the result is 4
    // columns.
    const double b = 73 * ratio - 4;
    const double c = (std::sqrt(b * b + 68 * ratio * total * double(p.rowHeight)) - b) / (34 * ratio) + 0.5;
    // NaN fails the first comparison and gives 1, and a huge value is cut to 30 before the
    // conversion to int.
    return c >= 1 ? (c < 30 ? int(c) : 30) : 1;
}

void chooseSize(Pdf417Params &p, int total)
{
    // Must come first, as the helpers below divide by columns or rows.
    p.columns = std::clamp(p.columns, 1, 30);
    p.rows = std::clamp(p.rows, 3, 90);

    if (p.options & Pdf417FixedRectangle) {
        // Limiting comes before the comparison, so an accepted rectangle can't exceed the codeword
        // array. One that is too small grows along the side that isn't fixed, by default in rows.
        limitToLargestSymbol(p);
        if (p.columns * p.rows >= total)
            return;
        if (p.options & Pdf417FixedRows)
            fixedRows(p, total);
        else
            fixedColumns(p, total);
    } else if (p.options & Pdf417FixedRows) {
        fixedRows(p, total);
    } else if (p.options & Pdf417FixedColumns) {
        fixedColumns(p, total);
    } else {
        p.columns = columnsForAspect(p, total);
        fixedColumns(p, total);
    }
    // Rounding up can pass 928 even when the total doesn't, for example 11 columns by 90 rows =
    // 990.
    limitToLargestSymbol(p);
}

// ---------------------------------------------------------------- drawing

class BitmapWriter
{
public:
    // Takes the row width from bitColumns and sets bits without clearing any, so drawSymbol must
    // set the width and zero the bitmap beforehand.
    BitmapWriter(Pdf417Params &p) : m_bits(p.bits), m_rowBytes((p.bitColumns - 1) / 8 + 1) {}

    void startRow(int row) { m_bit = size_t(row) * size_t(m_rowBytes) * 8; }
    void put(quint32 pattern, int modules)
    {
        for (int k = modules - 1; k >= 0; --k, ++m_bit) {
            if (pattern & (1u << k))
                m_bits[m_bit / 8] |= static_cast<unsigned char>(0x80u >> (m_bit % 8));
        }
    }

private:
    std::vector<unsigned char> &m_bits;
    int m_rowBytes;
    size_t m_bit = 0;
};

// Three successive rows together tell a reader the row count, column count and error level, on
// either side. With 10 rows, 4 columns and level 2, row 4 has base 30 and gets left 30 + 6 = 36
// and right 30 + 3 = 33.
void rowIndicators(const Pdf417Params &p, int row, int &left, int &right)
{
    const int base = 30 * (row / 3);
    const int rowsPart = (p.rows - 1) / 3;
    const int levelPart = 3 * p.errorLevel + (p.rows - 1) % 3;
    const int columnsPart = p.columns - 1;
    switch (row % 3) {
    case 0: left = base + rowsPart; right = base + columnsPart; break;
    case 1: left = base + levelPart; right = base + rowsPart; break;
    default: left = base + columnsPart; right = base + levelPart; break;
    }
}

void drawSymbol(Pdf417Params &p)
{
    // The 69 modules are the start pattern, two row indicators and the stop pattern: 17 + 17 + 17
    // + 18. One column makes 86 modules in 11 bytes, with 2 unused bits at the end of the row.
    p.bitColumns = 17 * p.columns + 69;
    const int rowBytes = (p.bitColumns - 1) / 8 + 1;
    p.bitLength = rowBytes * p.rows;
    p.bits.assign(size_t(p.bitLength), 0);

    BitmapWriter out(p);
    for (int row = 0; row < p.rows; ++row) {
        const int table = row % 3;
        int left = 0;
        int right = 0;
        rowIndicators(p, row, left, right);
        out.startRow(row);
        out.put(kPdf417StartPattern, 17);
        out.put(pdf417Pattern(table, left), 17);
        for (int column = 0; column < p.columns; ++column)
            out.put(pdf417Pattern(table, p.codewords[size_t(row * p.columns + column)]), 17);
        out.put(pdf417Pattern(table, right), 17);
        out.put(kPdf417StopPattern, 18);
    }
    if (p.options & Pdf417InvertBitmap) {
        // Flips the unused bits at the row ends too, so a reader of the bitmap has to stop at
        // bitColumns.
        for (unsigned char &byte : p.bits)
            byte = static_cast<unsigned char>(~byte);
    }
}

bool rawCodewordsValid(const Pdf417Params &p)
{
    // The descriptor in slot 0 counts itself, so it has to equal codewordCount.
    if (p.codewordCount < 1 || p.codewordCount > kPdf417MaxDataCodewords || p.codewords[0] != p.codewordCount)
        return false;
    // Each codeword picks a pattern: a value past the tables would read outside them.
    return std::all_of(p.codewords.begin(), p.codewords.begin() + p.codewordCount,
                       [](int cw) { return cw >= 0 && cw < kPdf417Prime; });
}

} // namespace

// Does no range check. The encoder's values stay inside the table: data and check words are below
// 929, and row indicators reach at most 870 + 29 = 899.
quint32 pdf417Pattern(int table, int codeword)
{
    return kPatterns[table][codeword];
}

const std::vector<int> &pdf417Generator(int level)
{
    // Built once for all levels, also under concurrent first calls, and not changed afterwards, so
    // the returned reference stays valid.
    static std::vector<int> generators[kPdf417MaxErrorLevel + 1];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int n = 0; n <= kPdf417MaxErrorLevel; ++n) {
            const int k = 2 << n;
            // g starts as 1; multiply by (x - 3^i) for each root, lowest degree first.
            std::vector<int> g(1, 1);
            int root = 1;
            for (int i = 1; i <= k; ++i) {
                root = root * 3 % kPdf417Prime;
                std::vector<int> next(g.size() + 1, 0);
                for (size_t j = 0; j < g.size(); ++j) {
                    next[j + 1] = (next[j + 1] + g[j]) % kPdf417Prime;
                    // The prime is added before subtracting to keep the coefficient from going
                    // negative. Level 0 is (x - 3)(x - 9) = x^2 - 12x + 27, stored as 27, 917.
                    next[j] = (next[j] + kPdf417Prime - g[j] * root % kPdf417Prime) % kPdf417Prime;
                }
                g.swap(next);
            }
            g.pop_back(); // the leading 1
            generators[n] = std::move(g);
        }
    });
    return generators[std::clamp(level, 0, kPdf417MaxErrorLevel)];
}

// Divides the data polynomial by the generator in a shift register and returns the negated
// remainder, so data and check words together are divisible by the generator. At level 0 the
// single data word 1 gives 917, 27. Data values must not be negative.
std::vector<int> pdf417CheckWords(const int *data, int count, int level)
{
    const std::vector<int> &g = pdf417Generator(level);
    const size_t k = g.size();
    // Negated coefficients, so each step of the shift register below needs
    // one reduction: the costliest loop of the encoder (up to 512 x 926).
    std::vector<unsigned> negG(k);
    for (size_t j = 0; j < k; ++j)
        negG[j] = unsigned(kPdf417Prime - g[j]) % kPdf417Prime;
    // The remainder of data * x^k modulo g.
    std::vector<unsigned> r(k, 0);
    for (int i = 0; i < count; ++i) {
        const unsigned feedback = (unsigned(data[i]) + r[k - 1]) % kPdf417Prime;
        // Goes from the top down because r[j - 1] must still hold the value of the previous step.
        for (size_t j = k - 1; j > 0; --j)
            r[j] = (r[j - 1] + feedback * negG[j]) % kPdf417Prime;
        r[0] = feedback * negG[0] % kPdf417Prime;
    }
    std::vector<int> check(k);
    // The register holds the lowest degree first while the symbol wants the highest first, hence
    // the reversed index. The outer modulo turns 929 back into 0.
    for (size_t j = 0; j < k; ++j)
        check[j] = int((kPdf417Prime - r[k - 1 - j]) % kPdf417Prime);
    return check;
}

void pdf417Init(Pdf417Params &params)
{
    params = Pdf417Params();
}

void pdf417Release(Pdf417Params &params)
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Dimensions and codewords stay as they are.
    std::vector<unsigned char>().swap(params.bits);
    params.bitLength = 0;
}

// The record keeps the text pointer, not a copy, so the text must still exist if the record is
// encoded again. Failure shows in the error field.
Pdf417Params pdf417Encoded(const char *text, int length, int options, int columns, int errorLevel)
{
    Pdf417Params p;
    p.text = text;
    p.textLength = length;
    p.options = options;
    p.columns = columns;
    p.errorLevel = errorLevel;
    pdf417Encode(p);
    return p;
}

void pdf417Encode(Pdf417Params &p)
{
    // Drops the old bitmap first, so a failed call leaves bits empty. Success overwrites rows,
    // columns, errorLevel and codewordCount, and a second call on the same record starts from
    // those values.
    pdf417Release(p);
    p.error = Pdf417Ok;

    if (p.options & Pdf417RawCodewords) {
        if (!rawCodewordsValid(p)) {
            p.error = Pdf417InvalidParameters;
            return;
        }
    } else {
        const char *text = p.text ? p.text : "";
        const int length = p.textLength < 0 ? int(std::strlen(text)) : p.textLength;
        if (length > kPdf417MaxTextLength
            || !encodeText(p, reinterpret_cast<const unsigned char *>(text), length)) {
            p.error = Pdf417TextTooBig;
            return;
        }
    }
    const int count = p.codewordCount;

    // At most 926 data codewords leave room for 2 or more, so maxLevel is at least 0 and the clamp
    // below has a valid range.
    const int maxLevel = maxErrorLevelFor(kPdf417MaxSymbolCodewords - count);
    const int wanted = (p.options & Pdf417UseErrorLevel) ? p.errorLevel : defaultErrorLevel(count);
    const int level = std::clamp(wanted, 0, maxLevel);
    chooseSize(p, count + (2 << level));

    // The requested level only sized the symbol; the room left decides.
    const int size = p.columns * p.rows;
    // With 20 data codewords, level 0 and 6 columns, 22 words need 4 rows; the 24 places leave
    // room for 4 check words, so the symbol gets level 1. The size covers at least the 2 words of
    // level 0, so the result isn't -1.
    p.errorLevel = maxErrorLevelFor(size - count);
    const int dataCount = size - (2 << p.errorLevel);
    // Text latches serve as padding because they add no data. The descriptor counts them, so it is
    // updated before the check words are computed over it.
    std::fill(p.codewords.begin() + count, p.codewords.begin() + dataCount, kPdf417LatchText);
    p.codewordCount = dataCount;
    p.codewords[0] = dataCount;

    const std::vector<int> check = pdf417CheckWords(p.codewords.data(), dataCount, p.errorLevel);
    std::copy(check.begin(), check.end(), p.codewords.begin() + dataCount);
    drawSymbol(p);
}

} // namespace r7barcode

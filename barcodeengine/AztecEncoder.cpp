/*
 * Turns bytes into an Aztec Code matrix. aztecEncode and aztecPlan share checkParameters and plan,
 * so both choose the same row for the same input; plan builds one bit stream and packs it into
 * words until a table row has room. buildMatrix then adds check words, draws grid, bull's-eye and
 * mode message, and winds the data around them from the inside out. The finished matrix is copied
 * into malloc memory for the caller, who hands it back through aztecRelease.
 */
#include "AztecEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace r7barcode {

namespace {

// plan takes the first row that fits, so this order decides which symbol wins. The codeword count
// is the layer capacity divided by the word size, rounded down: compact 1 has 104 bits, and 104 /
// 6 gives 17.
const AztecRow kRows[kAztecRows] = {
    {1, true, 15, 17, 6},     {1, false, 19, 21, 6},    {2, true, 19, 40, 6},     {2, false, 23, 48, 6},
    {3, true, 23, 51, 8},     {3, false, 27, 60, 8},    {4, true, 27, 76, 8},     {4, false, 31, 88, 8},
    {5, false, 37, 120, 8},   {6, false, 41, 156, 8},   {7, false, 45, 196, 8},   {8, false, 49, 240, 8},
    {9, false, 53, 230, 10},  {10, false, 57, 272, 10}, {11, false, 61, 316, 10}, {12, false, 67, 364, 10},
    {13, false, 71, 416, 10}, {14, false, 75, 470, 10}, {15, false, 79, 528, 10}, {16, false, 83, 588, 10},
    {17, false, 87, 652, 10}, {18, false, 91, 720, 10}, {19, false, 95, 790, 10}, {20, false, 101, 864, 10},
    {21, false, 105, 940, 10}, {22, false, 109, 1020, 10}, {23, false, 113, 920, 12}, {24, false, 117, 992, 12},
    {25, false, 121, 1066, 12}, {26, false, 125, 1144, 12}, {27, false, 131, 1224, 12}, {28, false, 135, 1306, 12},
    {29, false, 139, 1392, 12}, {30, false, 143, 1480, 12}, {31, false, 147, 1570, 12}, {32, false, 151, 1664, 12},
};

// The longest run one header can announce: the 11-bit length field holds the run minus 31, and
// 2047 + 31 is 2078.
constexpr size_t kMaxChunk = 2078;
constexpr int kByteShift = 31;
constexpr size_t kLargestCapacityBits = 19968; // full 32 layers

// Layout values of the two symbol families.
struct Layout
{
    int layerFieldBits;
    int wordCountFieldBits;
    int modeDataWords;
    // Data and check words together. With 12 orientation bits they fill the mode ring exactly: 7 *
    // 4 + 12 = 40 modules at ring size 11, 10 * 4 + 12 = 52 at size 14.
    int modeWords;
    int bullsEyeRings;
    int bullsEyeStart; // ring size of the bull's-eye centre
    int firstDataRing;
    int modeRing;
};
constexpr Layout kCompact{2, 6, 2, 7, 5, 1, 15, 11};
constexpr Layout kFull{5, 11, 4, 10, 6, 2, 18, 14};

const Layout &layoutOf(bool compact)
{
    return compact ? kCompact : kFull;
}

// The field n - 1 must fit in: the compact field has 6 bits, so at most 64
// data words there (the table alone would let compact 4 take 65 at 10 %).
int maxDataWords(bool compact)
{
    return 1 << layoutOf(compact).wordCountFieldBits;
}

// ------------------------------------------------------------- Galois fields

// Multiplication through logarithms. The Reed-Solomon loops reach 1664 x 1664
// steps, so they multiply without branches: the logarithm of 0 is a sentinel
// that lands every product with 0 in a zero-filled part of the power table.
class GaloisField
{
public:
    // The sum of two non-zero logarithms stays below 2 * (m_size - 1), while a sum with m_zeroLog
    // lies between 2 * m_size and 4 * m_size, the last index of m_exp. For 16 elements, entries up
    // to 29 are filled and 30 to 64 stay zero.
    GaloisField(int bits, int polynomial)
        : m_size(1 << bits), m_zeroLog(2 * m_size), m_exp(size_t(4 * m_size + 1), 0), m_log(size_t(m_size))
    {
        int x = 1;
        for (int i = 0; i < m_size - 1; ++i) {
            m_exp[size_t(i)] = x;
            m_log[size_t(x)] = i;
            x <<= 1;
            if (x & m_size)
                x ^= polynomial;
        }
        // The cycle of powers is stored twice, so a sum of two logarithms needs no modulo.
        for (int i = m_size - 1; i < 2 * (m_size - 1); ++i)
            m_exp[size_t(i)] = m_exp[size_t(i - (m_size - 1))];
        m_log[0] = m_zeroLog;
    }

    int log(int a) const { return m_log[size_t(a)]; }
    int multiplyByLog(int a, int logB) const { return m_exp[size_t(m_log[size_t(a)] + logB)]; }
    int productOfLogs(int logA, int logB) const { return m_exp[size_t(logA + logB)]; }
    int power(int i) const { return m_exp[size_t(i % (m_size - 1))]; }

private:
    int m_size;
    int m_zeroLog;
    std::vector<int> m_exp;
    std::vector<int> m_log;
};

const GaloisField &fieldFor(int wordBits)
{
    static const GaloisField gf16(4, 19);
    static const GaloisField gf64(6, 67);
    static const GaloisField gf256(8, 301);
    static const GaloisField gf1024(10, 1033);
    static const GaloisField gf4096(12, 4201);
    switch (wordBits) {
    case 4: return gf16;
    case 6: return gf64;
    case 8: return gf256;
    case 10: return gf1024;
    default: return gf4096;
    }
}

// ------------------------------------------------------------- bits

void appendBits(std::vector<unsigned char> &bits, unsigned value, int count)
{
    for (int k = count - 1; k >= 0; --k)
        bits.push_back((value >> k) & 1u);
}

std::vector<unsigned char> wordsToBits(const std::vector<int> &words, int wordBits)
{
    std::vector<unsigned char> bits;
    bits.reserve(words.size() * size_t(wordBits));
    for (int w : words)
        appendBits(bits, unsigned(w), wordBits);
    return bits;
}

// ------------------------------------------------------------- parameters

struct Settings
{
    bool readerInit = false;
    int sizeSelector = 0;
    int percentage = 23;
};

// Ranges are checked even for fields whose flag is off. The limit of 99 percent keeps the divisor
// in rowFits above zero.
int checkParameters(const unsigned char *data, size_t length, const AztecParams *params, Settings &settings)
{
    if (!data && length)
        return AztecInvalidParameter;
    if (params) {
        if (params->readerInit > 1 || params->sizeSelector >= 39 || params->percentage > 99)
            return AztecInvalidParameter;
        if (params->flags & AztecUseReaderInit)
            settings.readerInit = params->readerInit != 0;
        if (params->flags & AztecUseSizeSelector)
            settings.sizeSelector = params->sizeSelector;
        if (params->flags & AztecUsePercentage)
            settings.percentage = params->percentage;
    }
    return length == 0 ? AztecNoInputData : AztecOk;
}

bool rowAllowed(int index, int sizeSelector)
{
    switch (sizeSelector) {
    case 0: return true;
    case 1: return kRows[index].compact;
    case 2: return !kRows[index].compact;
    default: return index == sizeSelector - 3;
    }
}

// Adds 3 words to the data before applying the percentage, which leaves at least 3 check words
// even at 0 percent. With 10 data words at 23 percent, 1300 / 77 rounds up to 17 and compact 1
// fits; 11 words need 19 and move on to the next row.
bool rowFits(const AztecRow &row, size_t dataWords, const Settings &settings)
{
    // Single precision, so the choice is the same wherever it is computed.
    const float needed = std::ceil(float((dataWords + 3) * 100) / float(100 - settings.percentage));
    if (float(row.codewords) < needed || dataWords > size_t(maxDataWords(row.compact)))
        return false;
    const int fieldBits = layoutOf(row.compact).wordCountFieldBits;
    // Reader initialisation borrows the top bit of the word count field, so a count that needs
    // this bit itself is refused: more than 32 data words in a compact symbol, more than 1024 in a
    // full-range one.
    return !settings.readerInit || !(((dataWords - 1) >> (fieldBits - 1)) & 1u);
}

AztecPlan plan(const unsigned char *data, size_t length, const Settings &settings, std::vector<int> *words)
{
    AztecPlan result;
    // More bits than the largest symbol holds: no packing can help.
    if (length > kLargestCapacityBits / 8) {
        result.code = AztecTooMuchInputData;
        return result;
    }
    const std::vector<unsigned char> bits = aztecBitStream(data, length);
    std::vector<int> packed;
    int packedBits = 0;
    for (int index = 0; index < kAztecRows; ++index) {
        if (!rowAllowed(index, settings.sizeSelector))
            continue;
        const AztecRow &row = kRows[index];
        if (row.wordBits != packedBits) {
            packed = aztecStuffedWords(bits, row.wordBits);
            packedBits = row.wordBits;
        }
        if (rowFits(row, packed.size(), settings)) {
            result.code = AztecOk;
            result.row = index;
            result.dataWords = int(packed.size());
            if (words)
                words->swap(packed);
            return result;
        }
    }
    result.code = AztecTooMuchInputData;
    return result;
}

// ------------------------------------------------------------- matrix

class Matrix
{
public:
    Matrix(int side, bool compact) : m_side(side), m_compact(compact), m_modules(size_t(side) * size_t(side), 0) {}

    int side() const { return m_side; }
    const std::vector<unsigned char> &modules() const { return m_modules; }

    // Full-range ring coordinates leave out the reference-grid lines. C++
    // division truncates toward zero, which the negative side relies on.
    int moduleOffset(int c) const
    {
        if (m_compact)
            return c;
        // Steps over 0 and every multiple of 16, where the grid lines lie: 0 becomes 1, 14 becomes
        // 15, 15 becomes 17; on the other side -1 and -15 stay and -16 becomes -17.
        return c >= 0 ? c + c / 15 + 1 : c + (c + 1) / 15;
    }

    void setModule(int x, int y, bool dark)
    {
        m_modules[size_t(y + m_side / 2) * size_t(m_side) + size_t(x + m_side / 2)] = dark ? 1 : 0;
    }
    void setRing(int x, int y, bool dark) { setModule(moduleOffset(x), moduleOffset(y), dark); }

    void referenceGrid()
    {
        const int half = m_side / 2;
        for (int line = 0; line <= half; line += 16) {
            for (int along = -half; along <= half; ++along) {
                const bool dark = along % 2 == 0;
                for (int at : {line, -line}) {
                    setModule(along, at, dark);
                    setModule(at, along, dark);
                }
            }
        }
    }

private:
    int m_side;
    bool m_compact;
    std::vector<unsigned char> m_modules;
};

// Visits the modules of one ring of size r and thickness a in placement
// order: bottom, right, top, left; across the ring from inner to outer.
template <typename Visit> void forEachRingModule(int r, int a, Visit visit)
{
    // For size 1 the four loops below would visit nothing, as both bounds are 0 and each side
    // leaves one corner to its neighbour.
    if (r == 1) {
        visit(0, 0);
        return;
    }
    // Each side covers r - a steps and leaves one corner to its neighbour, so no module is visited
    // twice; a ring of 15 with thickness 2 has 4 * 13 * 2 = 104 modules.
    const int lo = -(r / 2);
    const int hi = r - 1 - r / 2;
    for (int x = lo + a; x <= hi; ++x)
        for (int k = 0; k < a; ++k)
            visit(x, hi - a + 1 + k);
    for (int y = hi - a; y >= lo; --y)
        for (int k = 0; k < a; ++k)
            visit(hi - a + 1 + k, y);
    for (int x = hi - a; x >= lo; --x)
        for (int k = 0; k < a; ++k)
            visit(x, lo + a - 1 - k);
    for (int y = lo + a; y <= hi; ++y)
        for (int k = 0; k < a; ++k)
            visit(lo + a - 1 - k, y);
}

void placeBits(Matrix &m, const std::vector<unsigned char> &bits, int ring, int thickness)
{
    size_t next = 0;
    // The ring size is the outer one, so adding twice the thickness puts the next layer directly
    // around the last.
    for (int r = ring; next < bits.size(); r += 2 * thickness) {
        forEachRingModule(r, thickness, [&](int x, int y) {
            if (next < bits.size())
                m.setRing(x, y, bits[next++] != 0);
        });
    }
}

void bullsEye(Matrix &m, const Layout &layout, bool compact)
{
    for (int ring = 0; ring < layout.bullsEyeRings; ++ring) {
        // Compact: dark centre module; full range: light 2 x 2 ring around
        // the dark grid crossing. Either way dark rings sit at even offsets.
        const bool dark = compact ? ring % 2 == 0 : ring % 2 == 1;
        forEachRingModule(layout.bullsEyeStart + 2 * ring, 1, [&](int x, int y) { m.setRing(x, y, dark); });
    }
}

Matrix buildMatrix(const AztecRow &row, const std::vector<int> &dataWords, bool readerInit)
{
    const Layout &layout = layoutOf(row.compact);
    std::vector<int> words = dataWords;
    const std::vector<int> check = aztecCheckWords(dataWords, row.codewords - int(dataWords.size()), row.wordBits);
    words.insert(words.end(), check.begin(), check.end());
    std::vector<unsigned char> dataBits = wordsToBits(words, row.wordBits);
    // The whole stream is placed back to front: the last check bit goes innermost and the first
    // data bit into the outermost layer.
    std::reverse(dataBits.begin(), dataBits.end());
    // Zero fill comes after the reversal so that it lands at the outer end; compact 1 has 17 * 6 =
    // 102 bits and gets 2.
    dataBits.resize(aztecCapacityBits(row.layers, row.compact), 0);

    Matrix m(row.side, row.compact);
    // The parts below touch separate modules: ring coordinates skip the grid lines, and the
    // bull's-eye, mode ring and data layers use different ring sizes.
    if (!row.compact)
        m.referenceGrid();
    bullsEye(m, layout, row.compact);
    placeBits(m, aztecModeMessage(row.compact, row.layers, int(dataWords.size()), readerInit), layout.modeRing, 1);
    placeBits(m, dataBits, layout.firstDataRing, 2);
    return m;
}

AztecSymbol *newSymbol(const Matrix &m)
{
    const size_t count = m.modules().size();
    auto *symbol = static_cast<AztecSymbol *>(std::malloc(sizeof(AztecSymbol)));
    unsigned char *modules = static_cast<unsigned char *>(std::malloc(count));
    if (!symbol || !modules) {
        std::free(symbol);
        std::free(modules);
        return nullptr;
    }
    std::memcpy(modules, m.modules().data(), count);
    symbol->modules = modules;
    symbol->width = size_t(m.side());
    symbol->height = size_t(m.side());
    return symbol;
}

int encode(AztecSymbol **result, const unsigned char *data, size_t length, const AztecParams *params)
{
    Settings settings;
    const int checked = checkParameters(data, length, params, settings);
    if (checked != AztecOk)
        return checked;
    std::vector<int> words;
    const AztecPlan chosen = plan(data, length, settings, &words);
    if (chosen.code != AztecOk)
        return chosen.code;
    // buildMatrix runs before newSymbol allocates, so a bad_alloc thrown from it leaves no C
    // memory behind.
    AztecSymbol *symbol = newSymbol(buildMatrix(kRows[chosen.row], words, settings.readerInit));
    if (!symbol)
        return AztecOutOfMemory;
    *result = symbol;
    return AztecOk;
}

} // namespace

const AztecRow &aztecRow(int index)
{
    return kRows[std::clamp(index, 0, kAztecRows - 1)];
}

std::vector<unsigned char> aztecBitStream(const unsigned char *data, size_t length)
{
    std::vector<unsigned char> bits;
    bits.reserve(length * 8 + (length / kMaxChunk + 1) * 21);
    for (size_t start = 0; start < length; start += kMaxChunk) {
        const size_t chunk = std::min(kMaxChunk, length - start);
        appendBits(bits, kByteShift, 5);
        // Runs under 32 bytes carry their length in 5 bits; longer ones put 0 there, so 32 is sent
        // as 1 in the long field. An input of 2100 bytes becomes a run of 2078 and one of 22.
        if (chunk >= 32) {
            appendBits(bits, 0, 5);
            appendBits(bits, unsigned(chunk - 31), 11);
        } else {
            appendBits(bits, unsigned(chunk), 5);
        }
        for (size_t k = 0; k < chunk; ++k)
            appendBits(bits, data[start + k], 8);
    }
    return bits;
}

// The single byte 0x41 gives 18 bits, 11111 00001 01000001. In 6-bit words the first five ones
// force a stuffed 0 (62) and use up 5 bits; then come 000010 (2) and 100000 (32), and the last 1
// is padded with ones and stuffed to 62.
std::vector<int> aztecStuffedWords(const std::vector<unsigned char> &bits, int wordBits)
{
    const int allOnesTop = (1 << (wordBits - 1)) - 1;
    std::vector<int> words;
    words.reserve(bits.size() / size_t(wordBits - 1) + 1);
    for (size_t at = 0; at < bits.size();) {
        int word = 0;
        for (int k = 0; k < wordBits; ++k)
            word = word << 1 | (at + size_t(k) < bits.size() ? bits[at + size_t(k)] : 1);
        // A word may be neither all 0 nor all 1: the last bit is then a
        // stuffed one and the next word starts on the bit it displaced.
        const int top = word >> 1;
        // Only the upper bits are tested, so 000001 counts as stuffed too, and its 1 is read again
        // as the start of the next word.
        if (top == 0 || top == allOnesTop) {
            words.push_back(top == 0 ? 1 : (1 << wordBits) - 2);
            at += size_t(wordBits - 1);
        } else {
            words.push_back(word);
            at += size_t(wordBits);
        }
    }
    return words;
}

// A layer of outer size r holds 8 * (r - 2) modules and each further layer is 4 wider, so the sum
// is the layer count times the average layer. Compact 4 has 104 + 136 + 168 + 200 = 608.
size_t aztecCapacityBits(int layers, bool compact)
{
    return size_t(layers) * 2 * size_t((layers - 2) * 2 + layoutOf(compact).firstDataRing) * 4;
}

std::vector<unsigned char> aztecModeMessage(bool compact, int layers, int dataWords, bool readerInit)
{
    const Layout &layout = layoutOf(compact);
    std::vector<unsigned char> fields;
    appendBits(fields, unsigned(layers - 1), layout.layerFieldBits);
    unsigned count = unsigned(dataWords - 1);
    // Free for this use because rowFits turned away counts that reach the bit.
    if (readerInit)
        count |= 1u << (layout.wordCountFieldBits - 1);
    appendBits(fields, count, layout.wordCountFieldBits);

    std::vector<int> words;
    for (size_t k = 0; k < fields.size(); k += 4)
        words.push_back(fields[k] << 3 | fields[k + 1] << 2 | fields[k + 2] << 1 | fields[k + 3]);
    const std::vector<int> check = aztecCheckWords(words, layout.modeWords - layout.modeDataWords, 4);
    words.insert(words.end(), check.begin(), check.end());
    const std::vector<unsigned char> bits = wordsToBits(words, 4);

    const size_t quarter = bits.size() / 4;
    // Three modules at each corner show the orientation: from the lower left they hold 3, 2, 1 and
    // 0 dark ones. The ring starts inside the first corner, so that corner is split between the
    // first and last entry.
    const std::vector<unsigned char> marks[] = {{1}, {0, 1, 1}, {1, 0, 0}, {0, 0, 0}, {1, 1}};
    std::vector<unsigned char> message;
    for (int q = 0; q < 4; ++q) {
        message.insert(message.end(), marks[q].begin(), marks[q].end());
        message.insert(message.end(), bits.begin() + long(q * quarter), bits.begin() + long((q + 1) * quarter));
    }
    message.insert(message.end(), marks[4].begin(), marks[4].end());
    return message;
}

// Data words must be below 2^wordBits, since they index the logarithm table. With count 1 in the
// 4-bit field, g is x + 2 and the data word 3 leaves the check word 3 * 2 = 6.
std::vector<int> aztecCheckWords(const std::vector<int> &data, int count, int wordBits)
{
    if (count <= 0)
        return {};
    const GaloisField &gf = fieldFor(wordBits);
    // g(x) = (x - a^1) ... (x - a^count), highest degree first; in a field of
    // characteristic 2 the minus is a plus.
    std::vector<int> g(1, 1);
    for (int i = 1; i <= count; ++i) {
        const int logRoot = gf.log(gf.power(i));
        g.push_back(0);
        // Multiplies g by (x + a^i) in place; going from the end down keeps g[j - 1] at its old
        // value until it has been used.
        for (size_t j = g.size() - 1; j > 0; --j)
            g[j] ^= gf.multiplyByLog(g[j - 1], logRoot);
    }
    std::vector<int> logG(g.size());
    std::transform(g.begin(), g.end(), logG.begin(), [&gf](int c) { return gf.log(c); });
    // The remainder of data * x^count modulo g, by the usual shift register.
    std::vector<int> r(size_t(count), 0);
    for (int word : data) {
        // A feedback of 0 has the sentinel logarithm, so the products are 0 and the register
        // merely shifts.
        const int logFeedback = gf.log(word ^ r[0]);
        for (size_t j = 0; j + 1 < r.size(); ++j)
            r[j] = r[j + 1] ^ gf.productOfLogs(logG[j + 1], logFeedback);
        r.back() = gf.productOfLogs(logG.back(), logFeedback);
    }
    return r;
}

AztecPlan aztecPlan(const unsigned char *data, size_t length, const AztecParams *params)
{
    Settings settings;
    AztecPlan result;
    result.code = checkParameters(data, length, params, settings);
    if (result.code != AztecOk)
        return result;
    return plan(data, length, settings, nullptr);
}

int aztecEncode(AztecSymbol **result, const unsigned char *data, size_t length, const AztecParams *params)
{
    if (!result)
        return AztecInvalidParameter;
    *result = nullptr;
    // The caller's pointer is already null here, so a failure leaves null rather than a stale
    // value.
    try {
        return encode(result, data, length, params);
    } catch (const std::bad_alloc &) {
        return AztecOutOfMemory;
    } catch (...) {
        return AztecOtherError;
    }
}

void aztecRelease(AztecSymbol *symbol)
{
    if (!symbol)
        return;
    std::free(symbol->modules);
    std::free(symbol);
}

} // namespace r7barcode

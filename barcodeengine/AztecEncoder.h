#pragma once

#include <cstddef>
#include <vector>

namespace r7barcode {

// Aztec Code: bytes (all in byte-shift mode) into a module matrix. A plain
// entry function with result codes; nothing is thrown out of it.
//
// The matrix is laid out top-to-bottom mirrored against the symbol as the
// standard draws it (its corner marks sit at the lower-left, lower-right and
// upper-right); the engine draws it mirrored left to right, which makes the
// standard symbol turned by 180 degrees.

enum AztecFlag {
    AztecUseReaderInit = 1,
    AztecUseSizeSelector = 2,
    AztecUsePercentage = 4,
};

enum AztecResult {
    AztecOk = 0,
    AztecInvalidParameter = 1,
    AztecOutOfMemory = 2,
    AztecOtherError = 3,
    AztecNoInputData = 4,
    AztecTooMuchInputData = 5,
};

struct AztecParams
{
    unsigned char flags = 0;
    unsigned char readerInit = 0;   // 0 or 1, with AztecUseReaderInit
    unsigned char sizeSelector = 0; // 0 any, 1 compact only, 2 full-range only, 3..38 table row - 3
    unsigned char percentage = 23;  // error-correction share, with AztecUsePercentage
};

// Allocated with the C allocator; aztecRelease frees both parts.
struct AztecSymbol
{
    unsigned char *modules; // width * height, row by row, non-zero = dark
    size_t width;
    size_t height;
};

// 0 success, else an AztecResult. On success *result holds the new matrix.
int aztecEncode(AztecSymbol **result, const unsigned char *data, size_t length, const AztecParams *params);
void aztecRelease(AztecSymbol *symbol);

// One row of the symbol table, smallest first: compact 1, full 1, compact 2,
// full 2, ... compact 4, full 4, full 5 ... full 32.
struct AztecRow
{
    int layers;
    bool compact;
    int side;      // modules
    int codewords; // total data and check words
    int wordBits;
};
constexpr int kAztecRows = 36;
const AztecRow &aztecRow(int index);

// The planning step of aztecEncode: which row is chosen and how many data
// words the input packs into there. `code` is the entry function's result for
// everything before the matrix is built.
struct AztecPlan
{
    int code = AztecOtherError;
    int row = -1;
    int dataWords = 0;
};
AztecPlan aztecPlan(const unsigned char *data, size_t length, const AztecParams *params);

// The pieces, for tests.
// The byte-shift bit stream, one element per bit.
std::vector<unsigned char> aztecBitStream(const unsigned char *data, size_t length);
// Bit stuffing into words of `wordBits` bits.
std::vector<int> aztecStuffedWords(const std::vector<unsigned char> &bits, int wordBits);
// The bits the data layers of a symbol hold.
size_t aztecCapacityBits(int layers, bool compact);
// The mode message with its orientation bits: 40 (compact) or 52 bits.
std::vector<unsigned char> aztecModeMessage(bool compact, int layers, int dataWords, bool readerInit);
// `count` Reed-Solomon check words for `data` in GF(2^wordBits), in order.
std::vector<int> aztecCheckWords(const std::vector<int> &data, int count, int wordBits);

} // namespace r7barcode

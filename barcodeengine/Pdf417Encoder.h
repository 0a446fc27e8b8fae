#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

namespace r7barcode {

// PDF417: turns bytes (or raw codewords) into the bitmap of a symbol. Plain
// functions over one record: the caller fills the inputs, pdf417Encode the
// outputs. The record owns its bitmap, so it needs no explicit release; the
// release function only gives the memory back early.

enum Pdf417Option {
    Pdf417FixedRectangle = 1, // rows and columns both given
    Pdf417FixedColumns = 2,
    Pdf417FixedRows = 4,
    Pdf417UseErrorLevel = 16, // else chosen from the data size
    Pdf417RawCodewords = 64,  // codewords given, no text encoding
    Pdf417InvertBitmap = 128, // a clear bit is then a bar
};

enum Pdf417Error {
    Pdf417Ok = 0,
    Pdf417TextTooBig = 1,
    Pdf417InvalidParameters = 2,
};

constexpr int kPdf417MaxSymbolCodewords = 928;
constexpr int kPdf417MaxDataCodewords = 926;
constexpr int kPdf417MaxTextLength = 5420;
constexpr int kPdf417MaxErrorLevel = 8;
constexpr int kPdf417Prime = 929;

// Latch and shift codewords.
constexpr int kPdf417LatchText = 900;
constexpr int kPdf417LatchByte = 901;
constexpr int kPdf417LatchNumeric = 902;
constexpr int kPdf417ShiftByte = 913;
constexpr int kPdf417LatchByteFull = 924;

struct Pdf417Params
{
    std::vector<unsigned char> bits; // rows of modules, first module in the top bit
    int bitLength = 0;               // bytes in bits
    int bitColumns = 0;              // modules per row: 17 * columns + 69
    int rows = 0;
    int columns = 0;
    std::array<int, kPdf417MaxSymbolCodewords> codewords{}; // [0] = data codeword count
    int codewordCount = 0;           // data codewords, descriptor and padding included
    int errorLevel = 0;
    const char *text = "";
    int textLength = -1;             // negative: up to the first 0 byte
    int options = 0;
    float aspectRatio = 0.5f;        // used when neither rows nor columns are fixed
    float rowHeight = 3.0f;
    int error = Pdf417Ok;
};

// The options of the barcode engine's requests: the given number of columns
// and error level, and an inverted bitmap.
constexpr int kPdf417EngineOptions = Pdf417FixedColumns | Pdf417UseErrorLevel | Pdf417InvertBitmap;

void pdf417Init(Pdf417Params &params);
void pdf417Encode(Pdf417Params &params);
void pdf417Release(Pdf417Params &params);

// A record for `length` bytes of text (0 bytes included) with the given
// options, columns and level, encoded.
Pdf417Params pdf417Encoded(const char *text, int length, int options, int columns, int errorLevel);

// The 17-module pattern of a codeword 0 to 928 in cluster table 0, 1 or 2 (the
// table of rows r mod 3), first module in bit 16, a set bit a bar.
quint32 pdf417Pattern(int table, int codeword);
constexpr quint32 kPdf417StartPattern = 0x1fea8; // 17 modules
constexpr quint32 kPdf417StopPattern = 0x3fa29;  // 18 modules

// The Reed-Solomon generator of an error level: the coefficients of
// prod (x - 3^i), i = 1 .. 2^(level+1), mod 929, lowest degree first and
// without the leading 1.
const std::vector<int> &pdf417Generator(int level);

// The 2^(level+1) check words of `count` data codewords, in symbol order.
std::vector<int> pdf417CheckWords(const int *data, int count, int level);

} // namespace r7barcode

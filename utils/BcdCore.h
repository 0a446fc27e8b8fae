#pragma once

// Fixed-width packed-BCD arithmetic on device amounts, quantities and VAT rates.
//
// Values are kept byte for byte as the devices store them: two decimal digits per
// byte, most significant byte first (index 0), negative values in ten's complement
// over the whole width (first digit 5 or more). No decimal point is stored; the
// number of decimals is a convention of each field.
//
// This source is compiled, as a static library, into every library that handles
// amounts; no library exports it. Amounts reach these functions straight from
// device files, so every function terminates and stays inside its buffers for
// any byte content; bytes with nibbles above 9 give a bounded, meaningless value.
//
// Status results are 0 for success and 1 for "refused" or "does not fit".

#include <QtGlobal>

#include <cstddef>
#include <type_traits>

// 12 digits: amounts and quantities of single records.
struct tBcdVal
{
    static constexpr int size = 6;
    quint8 b[size] = {};

    quint8 &operator[](int i) { return b[i]; }
    const quint8 &operator[](int i) const { return b[i]; }
    quint8 *data() { return b; }
    const quint8 *data() const { return b; }
};

// 24 digits: sums, intermediate products and quotients.
struct tBcdValEx
{
    static constexpr int size = 12;
    quint8 b[size] = {};

    quint8 &operator[](int i) { return b[i]; }
    const quint8 &operator[](int i) const { return b[i]; }
    quint8 *data() { return b; }
    const quint8 *data() const { return b; }
};

// Record readers copy device bytes straight into these.
static_assert(sizeof(tBcdVal) == 6, "tBcdVal must be exactly the 6 stored bytes");
static_assert(sizeof(tBcdValEx) == 12, "tBcdValEx must be exactly the 12 stored bytes");
static_assert(std::is_standard_layout<tBcdVal>::value && std::is_trivially_copyable<tBcdVal>::value,
              "tBcdVal is filled with memcpy");
static_assert(std::is_standard_layout<tBcdValEx>::value && std::is_trivially_copyable<tBcdValEx>::value,
              "tBcdValEx is filled with memcpy");

// Text of any value of up to 12 bytes, with any decimals and grouping, fits in this
// many bytes including the NUL ("-0,500 000 000 000 000 000 000 000" is the longest).
// With up to 23 decimals 34 bytes suffice ("-5 000 000 000 000 000 000 000,00").
constexpr size_t kBcdTextMax = 35;

void BcdClear(tBcdVal *a);
void BcdClear(tBcdValEx *a);

bool BcdIsZero(const tBcdVal *a);
bool BcdIsZero(const tBcdValEx *a);

// Negative when the first byte is above 0x49.
bool BcdIsNeg(const tBcdVal *a);
bool BcdIsNeg(const tBcdValEx *a);

// Ten's complement negation in place; zero stays zero and the minimum value
// (first byte 0x50, all others 0x00) gives itself back.
void BcdNeg(tBcdVal *a);
void BcdNeg(tBcdValEx *a);

// Sign extension to 24 digits.
void BcdExtend(const tBcdVal *in, tBcdValEx *out);
// 1, with out untouched, when the value does not fit 12 digits.
int BcdNarrow(const tBcdValEx *in, tBcdVal *out);

// a = a + b, a = a - b and a = a + 1, wrapping at the width; always 0.
int BcdAdd(tBcdVal *a, const tBcdVal *b);
int BcdAdd(tBcdValEx *a, const tBcdValEx *b);
int BcdSub(tBcdVal *a, const tBcdVal *b);
int BcdSub(tBcdValEx *a, const tBcdValEx *b);
int BcdInc(tBcdVal *a);
int BcdInc(tBcdValEx *a);

// Signed comparison: 1 when a > b, -1 when a < b, 0 when equal; a null b is zero.
int BcdCmp(const tBcdValEx *a, const tBcdValEx *b);

// product = a * b modulo 10^24; always 0. The 6-byte form sign-extends both factors.
int BcdMul(tBcdValEx *product, const tBcdValEx *a, const tBcdValEx *b);
int BcdMul(tBcdValEx *product, const tBcdVal *a, const tBcdVal *b);

// Truncated quotient and remainder of non-negative operands. Refuses (1, with a
// zero quotient and remainder) a zero or negative divisor, a negative dividend
// and a dividend of 10^23 or more. remainder may be null.
int BcdDiv(tBcdValEx *quotient, const tBcdValEx *dividend, const tBcdValEx *divisor, tBcdValEx *remainder);

// a = floor(a / 10^digits); the vacated top digits take the sign digit. With a
// remainder output it receives the dropped digits right-aligned, the rest filled
// with the sign digit, and no rounding is done. Otherwise, with round set, the
// result is floor(a / 10^digits + 1/2). Refused when digits is outside 0..2n-1.
int BcdShiftRight(tBcdVal *a, tBcdVal *remainder, int digits, bool round);
int BcdShiftRight(tBcdValEx *a, tBcdValEx *remainder, int digits, bool round);

// a = a * 10^digits. Refused, with a untouched, when digits is outside 0..2n-1,
// when a dropped top digit is not 0 or when the new top digit is 5 or more.
int BcdShiftLeft(tBcdVal *a, int digits);
int BcdShiftLeft(tBcdValEx *a, int digits);

// out = 10^k; refused, with out untouched, when k is outside 0..2n-1.
int BcdPow10(tBcdVal *out, int k);
int BcdPow10(tBcdValEx *out, int k);

// Text of a width-byte value (width 1..12) with the given decimals (clamped to
// 0..2*width), a decimal separator and an optional grouping separator (0 for
// none): "-1 234 567,89". Writes at most outSize bytes, NUL included; returns 1
// when the text had to be cut short (it is still NUL-terminated) or the width is
// not usable. kBcdTextMax bytes always suffice.
int Bcd2Asc(char *out, size_t outSize, const quint8 *value, int width, int decimals, char decimalSep, char groupSep);
int Bcd2Asc(char *out, size_t outSize, const tBcdVal *value, int decimals, char decimalSep, char groupSep);
int Bcd2Asc(char *out, size_t outSize, const tBcdValEx *value, int decimals, char decimalSep, char groupSep);

// The 12 digits as a binary number, modulo 2^32.
void Bcd2Bin(const tBcdVal *value, quint32 *out);

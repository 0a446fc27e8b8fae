#include "BcdCore.h"

#include <array>
#include <cstring>

namespace {

constexpr int kMaxWidth = 12;

// Byte to its pair value. Defined for every byte: nibbles above 9 simply weigh
// in as 10..15, so invalid input yields a bounded number (at most 165).
constexpr std::array<quint8, 256> makeFromBcd()
{
    std::array<quint8, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<quint8>((i >> 4) * 10 + (i & 0x0F));
    return t;
}

// Number to the byte of its last two digits, for every number a sum or
// difference of two pair values and a carry can reach (at most 365, even from
// invalid bytes).
constexpr std::array<quint8, 512> makeToBcd()
{
    std::array<quint8, 512> t{};
    for (int i = 0; i < 512; ++i)
        t[i] = static_cast<quint8>((((i % 100) / 10) << 4) | (i % 10));
    return t;
}

constexpr std::array<quint8, 256> kFromBcd = makeFromBcd();
constexpr std::array<quint8, 512> kToBcd = makeToBcd();

inline unsigned fromBcd(quint8 b)
{
    return kFromBcd[b];
}

// For sums and differences of pair values; the mask keeps any other number
// inside the table.
inline quint8 toBcd(unsigned n)
{
    return kToBcd[n & 0x1FF];
}

// For any number, such as the column sums of a product.
inline quint8 toBcdAny(unsigned n)
{
    return kToBcd[n % 100];
}

inline bool isNeg(const quint8 *a)
{
    return a[0] > 0x49;
}

inline quint8 nibble(const quint8 *a, int digit)
{
    const quint8 b = a[digit >> 1];
    return (digit & 1) ? (b & 0x0F) : (b >> 4);
}

inline void setNibble(quint8 *a, int digit, quint8 v)
{
    quint8 &b = a[digit >> 1];
    if (digit & 1)
        b = static_cast<quint8>((b & 0xF0) | (v & 0x0F));
    else
        b = static_cast<quint8>((b & 0x0F) | (v << 4));
}

void add(quint8 *a, const quint8 *b, int n)
{
    unsigned carry = 0;
    for (int i = n - 1; i >= 0; --i) {
        const unsigned s = fromBcd(a[i]) + fromBcd(b[i]) + carry;
        carry = s >= 100 ? 1 : 0;
        a[i] = toBcd(s);
    }
}

// A 12-byte value as its pair values, most significant first. Valid digits give
// 0..99; whatever invalid bytes give stays a bounded unsigned byte.
using Pairs = std::array<quint8, kMaxWidth>;

void unpack(const quint8 *bytes, Pairs &pairs)
{
    for (int i = 0; i < kMaxWidth; ++i)
        pairs[i] = static_cast<quint8>(fromBcd(bytes[i]));
}

void pack(const Pairs &pairs, quint8 *bytes)
{
    for (int i = 0; i < kMaxWidth; ++i)
        bytes[i] = toBcdAny(pairs[i]);
}

// a += b * 100^shift over the pairs from..n-1-shift of a (b moved left by whole
// bytes); returns the carry out of pair from. The pairs below only gain zeros.
unsigned addPairsShifted(Pairs &a, const Pairs &b, int shift, int from)
{
    unsigned carry = 0;
    for (int i = kMaxWidth - 1 - shift; i >= from; --i) {
        const unsigned s = a[i] + b[i + shift] + carry;
        carry = s >= 100 ? 1 : 0;
        a[i] = static_cast<quint8>(s - 100 * carry);
    }
    return carry;
}

void sub(quint8 *a, const quint8 *b, int n)
{
    unsigned borrow = 0;
    for (int i = n - 1; i >= 0; --i) {
        // Offset by 200 so that even invalid pairs (up to 165) stay non-negative.
        const unsigned d = 200 + fromBcd(a[i]) - fromBcd(b[i]) - borrow;
        borrow = d < 200 ? 1 : 0;
        a[i] = toBcd(d);
    }
}

void inc(quint8 *a, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        const unsigned s = fromBcd(a[i]) + 1;
        a[i] = toBcd(s);
        if (s < 100)
            return;
    }
}

void neg(quint8 *a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = static_cast<quint8>(0x99 - a[i]);
    inc(a, n);
}

bool isZero(const quint8 *a, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i])
            return false;
    }
    return true;
}

int shiftRight(quint8 *a, quint8 *remainder, int n, int d, bool round)
{
    const int digits = 2 * n;
    if (d < 0 || d >= digits)
        return 1;
    if (d == 0) {
        if (remainder)
            std::memset(remainder, 0, n);
        return 0;
    }
    const quint8 sign = isNeg(a) ? 0x99 : 0x00;
    quint8 in[kMaxWidth];
    std::memcpy(in, a, n);

    if (remainder) {
        // The last d digits stay where they are; the others take the sign digit.
        const int keepFrom = digits - d;
        for (int i = 0; i < n; ++i) {
            if (2 * i >= keepFrom)
                remainder[i] = in[i];
            else if (2 * i + 1 == keepFrom)
                remainder[i] = static_cast<quint8>((sign & 0xF0) | (in[i] & 0x0F));
            else
                remainder[i] = sign;
        }
    }
    // Byte i of the result holds digits 2i - d and 2i + 1 - d of the input;
    // bytes before the first one are sign bytes.
    const int m = d / 2;
    auto byteAt = [&](int j) { return j < 0 ? sign : in[j]; };
    for (int i = 0; i < n; ++i) {
        if (d & 1)
            a[i] = static_cast<quint8>((byteAt(i - m - 1) << 4) | (byteAt(i - m) >> 4));
        else
            a[i] = byteAt(i - m);
    }
    if (round && !remainder && nibble(in, digits - d) >= 5)
        inc(a, n);
    return 0;
}

int shiftLeft(quint8 *a, int n, int k)
{
    const int digits = 2 * n;
    if (k < 0 || k >= digits)
        return 1;
    for (int i = 0; i < k; ++i) {
        if (nibble(a, i) != 0)
            return 1;
    }
    if (nibble(a, k) >= 5)
        return 1;
    if (k == 0)
        return 0;
    // Byte i of the result holds digits 2i + k and 2i + 1 + k of the input.
    quint8 in[kMaxWidth];
    std::memcpy(in, a, n);
    const int m = k / 2;
    auto byteAt = [&](int j) { return j < n ? in[j] : quint8(0); };
    for (int i = 0; i < n; ++i) {
        if (k & 1)
            a[i] = static_cast<quint8>((byteAt(i + m) << 4) | (byteAt(i + m + 1) >> 4));
        else
            a[i] = byteAt(i + m);
    }
    return 0;
}

int pow10(quint8 *out, int n, int k)
{
    if (k < 0 || k >= 2 * n)
        return 1;
    std::memset(out, 0, n);
    out[n - 1 - k / 2] = (k & 1) ? 0x10 : 0x01;
    return 0;
}

// Leading zero digits: whole zero bytes count two, a first non-zero byte with a
// zero high nibble one more.
int leadingZeroDigits(const quint8 *a, int n)
{
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (a[i] == 0) {
            count += 2;
            continue;
        }
        if ((a[i] >> 4) == 0)
            ++count;
        break;
    }
    return count;
}

} // namespace

void BcdClear(tBcdVal *a)
{
    std::memset(a->b, 0, tBcdVal::size);
}

void BcdClear(tBcdValEx *a)
{
    std::memset(a->b, 0, tBcdValEx::size);
}

bool BcdIsZero(const tBcdVal *a)
{
    return isZero(a->b, tBcdVal::size);
}

bool BcdIsZero(const tBcdValEx *a)
{
    return isZero(a->b, tBcdValEx::size);
}

bool BcdIsNeg(const tBcdVal *a)
{
    return isNeg(a->b);
}

bool BcdIsNeg(const tBcdValEx *a)
{
    return isNeg(a->b);
}

void BcdNeg(tBcdVal *a)
{
    neg(a->b, tBcdVal::size);
}

void BcdNeg(tBcdValEx *a)
{
    neg(a->b, tBcdValEx::size);
}

void BcdExtend(const tBcdVal *in, tBcdValEx *out)
{
    const quint8 fill = isNeg(in->b) ? 0x99 : 0x00;
    quint8 bytes[tBcdVal::size];
    std::memcpy(bytes, in->b, tBcdVal::size); // in and out may overlap
    std::memset(out->b, fill, tBcdValEx::size - tBcdVal::size);
    std::memcpy(out->b + (tBcdValEx::size - tBcdVal::size), bytes, tBcdVal::size);
}

int BcdNarrow(const tBcdValEx *in, tBcdVal *out)
{
    const quint8 *v = in->b;
    const quint8 fill = v[6] < 0x4A ? 0x00 : 0x99;
    for (int i = 0; i < 6; ++i) {
        if (v[i] != fill)
            return 1;
    }
    quint8 bytes[tBcdVal::size];
    std::memcpy(bytes, v + 6, tBcdVal::size);
    std::memcpy(out->b, bytes, tBcdVal::size);
    return 0;
}

int BcdAdd(tBcdVal *a, const tBcdVal *b)
{
    add(a->b, b->b, tBcdVal::size);
    return 0;
}

int BcdAdd(tBcdValEx *a, const tBcdValEx *b)
{
    add(a->b, b->b, tBcdValEx::size);
    return 0;
}

int BcdSub(tBcdVal *a, const tBcdVal *b)
{
    sub(a->b, b->b, tBcdVal::size);
    return 0;
}

int BcdSub(tBcdValEx *a, const tBcdValEx *b)
{
    sub(a->b, b->b, tBcdValEx::size);
    return 0;
}

int BcdInc(tBcdVal *a)
{
    inc(a->b, tBcdVal::size);
    return 0;
}

int BcdInc(tBcdValEx *a)
{
    inc(a->b, tBcdValEx::size);
    return 0;
}

int BcdCmp(const tBcdValEx *a, const tBcdValEx *b)
{
    static const tBcdValEx zero;
    if (!b)
        b = &zero;
    const bool aNeg = a->b[0] >= 0x50;
    const bool bNeg = b->b[0] >= 0x50;
    if (aNeg != bNeg)
        return aNeg ? -1 : 1;
    const int c = std::memcmp(a->b, b->b, tBcdValEx::size);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int BcdMul(tBcdValEx *product, const tBcdValEx *a, const tBcdValEx *b)
{
    constexpr int n = tBcdValEx::size;
    // Column sums in base 100, carried once at the end: at most 12 * 165 * 165
    // per column even for invalid bytes, far inside 32 bits.
    quint32 column[n] = {};
    for (int j = n - 1; j >= 0; --j) {
        const unsigned pb = fromBcd(b->b[j]);
        if (!pb)
            continue;
        for (int i = n - 1; i >= 0; --i) {
            const int k = i + j - (n - 1);
            if (k < 0)
                break;
            column[k] += pb * fromBcd(a->b[i]);
        }
    }
    quint32 carry = 0;
    for (int k = n - 1; k >= 0; --k) {
        const quint32 v = column[k] + carry;
        product->b[k] = toBcdAny(v);
        carry = v / 100;
    }
    return 0;
}

int BcdMul(tBcdValEx *product, const tBcdVal *a, const tBcdVal *b)
{
    tBcdValEx ea;
    tBcdValEx eb;
    BcdExtend(a, &ea);
    BcdExtend(b, &eb);
    return BcdMul(product, &ea, &eb);
}

int BcdDiv(tBcdValEx *quotient, const tBcdValEx *dividend, const tBcdValEx *divisor, tBcdValEx *remainder)
{
    constexpr int n = tBcdValEx::size;
    tBcdValEx rem = *dividend;
    tBcdValEx d = *divisor;
    tBcdValEx q;

    // No quotient exists for a zero divisor, and the digit loop below gives
    // nothing meaningful for negative operands or a dividend of 10^23 or more.
    // Such operands come from device bytes, so they are refused.
    if (isZero(d.b, n) || isNeg(d.b) || isNeg(rem.b) || (rem.b[0] >> 4) != 0) {
        BcdClear(quotient);
        if (remainder)
            BcdClear(remainder);
        return 1;
    }

    const int s = leadingZeroDigits(d.b, n) - leadingZeroDigits(rem.b, n);
    if (s >= 0) {
        // The divisor at quotient digit pos is D * 10^pos, that is D (pos even)
        // or D * 10 (pos odd) moved pos / 2 whole bytes to the left: both forms
        // and their negations are made once. The dividend's top digit is 0 and
        // D * 10^s has no more significant digits than the dividend, so every
        // form fits.
        tBcdValEx odd = d;
        if (s > 0)
            shiftLeft(odd.b, n, 1);
        tBcdValEx negEven = d;
        tBcdValEx negOdd = odd;
        neg(negEven.b, n);
        neg(negOdd.b, n);

        // The digit loop runs on pair values, so that each trial addition needs
        // no table look-ups. It also touches only the pairs that can be non-zero:
        // the running remainder stays below 100 * D * 100^(pos/2), so with D
        // starting at pair top, both it and D * 10^pos sit in the pairs from
        // top - 1 - pos/2 on. Within that span a carry out of the first pair
        // means the subtraction did not go below zero.
        Pairs r, up[2], down[2];
        unpack(rem.b, r);
        unpack(d.b, up[0]);
        unpack(odd.b, up[1]);
        unpack(negEven.b, down[0]);
        unpack(negOdd.b, down[1]);
        int top = 0;
        while (top < n - 1 && d.b[top] == 0)
            ++top;
        for (int pos = s; pos >= 0; --pos) {
            const int shift = pos / 2;
            const int from = top - 1 - shift > 0 ? top - 1 - shift : 0;
            // At most nine subtractions: invalid nibbles may keep the remainder
            // from ever turning negative.
            quint8 digit = 0;
            while (digit < 9) {
                if (!addPairsShifted(r, down[pos & 1], shift, from)) {
                    addPairsShifted(r, up[pos & 1], shift, from);
                    break;
                }
                ++digit;
            }
            setNibble(q.b, 2 * n - 1 - pos, digit);
        }
        pack(r, rem.b);
    }
    *quotient = q;
    if (remainder)
        *remainder = rem;
    return 0;
}

int BcdShiftRight(tBcdVal *a, tBcdVal *remainder, int digits, bool round)
{
    return shiftRight(a->b, remainder ? remainder->b : nullptr, tBcdVal::size, digits, round);
}

int BcdShiftRight(tBcdValEx *a, tBcdValEx *remainder, int digits, bool round)
{
    return shiftRight(a->b, remainder ? remainder->b : nullptr, tBcdValEx::size, digits, round);
}

int BcdShiftLeft(tBcdVal *a, int digits)
{
    return shiftLeft(a->b, tBcdVal::size, digits);
}

int BcdShiftLeft(tBcdValEx *a, int digits)
{
    return shiftLeft(a->b, tBcdValEx::size, digits);
}

int BcdPow10(tBcdVal *out, int k)
{
    return pow10(out->b, tBcdVal::size, k);
}

int BcdPow10(tBcdValEx *out, int k)
{
    return pow10(out->b, tBcdValEx::size, k);
}

int Bcd2Asc(char *out, size_t outSize, const quint8 *value, int width, int decimals, char decimalSep, char groupSep)
{
    if (!out || outSize == 0)
        return 1;
    if (!value || width < 1 || width > kMaxWidth) {
        out[0] = '\0';
        return 1;
    }
    const int digits = 2 * width;
    const int q = decimals < 0 ? 0 : (decimals > digits ? digits : decimals);

    // Built whole in a buffer that always fits, then copied as far as it goes.
    char text[kBcdTextMax];
    size_t len = 0;
    quint8 mag[kMaxWidth];
    std::memcpy(mag, value, width);
    if (isNeg(mag)) {
        text[len++] = '-';
        // The minimum value negates to itself; its digits are read as unsigned
        // from here on and the sign is never tested again.
        neg(mag, width);
    }
    const int intDigits = digits - q;
    bool written = false;
    for (int i = 0; i < intDigits; ++i) {
        const quint8 dgt = nibble(mag, i);
        if (!written && dgt == 0)
            continue;
        const int remaining = intDigits - i;
        if (written && groupSep && remaining % 3 == 0)
            text[len++] = groupSep;
        text[len++] = static_cast<char>('0' + dgt);
        written = true;
    }
    if (!written)
        text[len++] = '0';
    if (q > 0) {
        text[len++] = decimalSep;
        for (int i = 0; i < q; ++i) {
            if (groupSep && i > 0 && i % 3 == 0)
                text[len++] = groupSep;
            text[len++] = static_cast<char>('0' + nibble(mag, intDigits + i));
        }
    }
    text[len] = '\0';

    if (len + 1 <= outSize) {
        std::memcpy(out, text, len + 1);
        return 0;
    }
    std::memcpy(out, text, outSize - 1);
    out[outSize - 1] = '\0';
    return 1;
}

int Bcd2Asc(char *out, size_t outSize, const tBcdVal *value, int decimals, char decimalSep, char groupSep)
{
    return Bcd2Asc(out, outSize, value->b, tBcdVal::size, decimals, decimalSep, groupSep);
}

int Bcd2Asc(char *out, size_t outSize, const tBcdValEx *value, int decimals, char decimalSep, char groupSep)
{
    return Bcd2Asc(out, outSize, value->b, tBcdValEx::size, decimals, decimalSep, groupSep);
}

void Bcd2Bin(const tBcdVal *value, quint32 *out)
{
    quint32 sum = 0;
    quint32 weight = 1;
    for (int i = tBcdVal::size - 1; i >= 0; --i) {
        sum += fromBcd(value->b[i]) * weight;
        weight *= 100;
    }
    *out = sum;
}

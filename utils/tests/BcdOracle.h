/*
 * Checks one call of the packed-BCD core at a time by working out the same result with 128-bit
 * integers. A Case supplies the operand bytes and options, and run makes the call and returns an
 * empty text on agreement or a description of the first difference. The operand bytes are decoded
 * to integers, the expected result is computed and encoded back to BCD, and the two byte strings
 * are compared. Operations that exist for 6 and 12 bytes go through detail::runWidth, and run
 * handles the rest itself. When an operand has a nibble above 9, the core is still called but its
 * value is not judged.
 */
#pragma once

// An integer model of the packed-BCD core, shared by the unit test and the fuzz
// target. __int128 holds 24 decimal digits, so every operation is recomputed with
// plain integer arithmetic and compared byte for byte with the core.

#include "BcdCore.h"

#include <cstring>
#include <string>

namespace bcdoracle {

using i128 = __int128;
using u128 = unsigned __int128;

// The result fits 128 bits up to k = 38, and the largest exponent used here is 24. A k of zero or
// less gives 1.
inline u128 pow10(int k)
{
    u128 p = 1;
    while (k-- > 0)
        p *= 10;
    return p;
}

// Decides whether a result can be compared at all, because a nibble above 9 has no decimal value.
// 0x1A fails on its low nibble.
inline bool validDigits(const quint8 *p, int n)
{
    for (int i = 0; i < n; ++i) {
        if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9)
            return false;
    }
    return true;
}

// The digits as an unsigned number.
inline u128 digitsOf(const quint8 *p, int n)
{
    // Each byte appends two digits: 0x12 then 0x34 gives 12, then 12 * 100 + 34 = 1234.
    u128 u = 0;
    for (int i = 0; i < n; ++i)
        u = u * 100 + (p[i] >> 4) * 10 + (p[i] & 0x0F);
    return u;
}

// Ten's complement: digits of 5 * 10^(2n-1) and above stand for digits - 10^(2n).
inline i128 signedOf(const quint8 *p, int n)
{
    // With n = 6 the limit is 500000000000. Six bytes of 0x99 read as 999999999999, which is above
    // it, so the value is 999999999999 - 10^12 = -1.
    const u128 u = digitsOf(p, n);
    return u >= 5 * pow10(2 * n - 1) ? static_cast<i128>(u) - static_cast<i128>(pow10(2 * n)) : static_cast<i128>(u);
}

// Stores the low 2n digits and drops any carry above them, as fixed-width arithmetic does: 10^12
// stored in 6 bytes becomes zero. Callers rely on this and pass sums that run past the width.
inline void putDigits(u128 u, quint8 *p, int n)
{
    u %= pow10(2 * n);
    for (int i = n - 1; i >= 0; --i) {
        // Two digits are taken from the low end for each byte, so the bytes are filled from last
        // to first. A pair of 45 becomes 0x45.
        const unsigned pair = static_cast<unsigned>(u % 100);
        u /= 100;
        p[i] = static_cast<quint8>(((pair / 10) << 4) | (pair % 10));
    }
}

inline void putSigned(i128 v, quint8 *p, int n)
{
    const i128 m = static_cast<i128>(pow10(2 * n));
    // The remainder keeps the sign of v, so a negative one is moved up by the modulus. With n = 6,
    // -1 becomes 999999999999, the ten's complement form.
    v %= m;
    if (v < 0)
        v += m;
    putDigits(static_cast<u128>(v), p, n);
}

// C++ division truncates toward zero; the core floors.
inline i128 floorDiv(i128 a, i128 b)
{
    // For -7 / 2 the truncated quotient is -3 with a remainder, and the signs differ, so it drops
    // to -4. Exact quotients are left alone.
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// a * b mod 10^24 for a, b below 10^24: the full product does not fit 128 bits.
inline u128 mulMod24(u128 a, u128 b)
{
    // Both factors are split into 12-digit halves. The product of the high halves is a multiple of
    // 10^24 and vanishes, so it is left out. The cross terms are reduced modulo 10^12 before they
    // are scaled, which keeps the whole sum below 2 * 10^24 and well inside 128 bits.
    const u128 e12 = pow10(12);
    const u128 e24 = pow10(24);
    const u128 a0 = a % e12, a1 = a / e12;
    const u128 b0 = b % e12, b1 = b / e12;
    return (a0 * b0 + ((a1 * b0 + a0 * b1) % e12) * e12) % e24;
}

// Gives exactly width digits, padded with leading zeros. Digits above the width are lost, so the
// width must cover the number.
inline std::string decimal(u128 u, int width)
{
    std::string s(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    }
    return s;
}

inline std::string toString(i128 v)
{
    // Zero needs its own answer, because the digit loop below would leave the text empty.
    if (v == 0)
        return "0";
    const bool negative = v < 0;
    u128 u = negative ? static_cast<u128>(-v) : static_cast<u128>(v);
    std::string s;
    while (u) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return negative ? "-" + s : s;
}

inline std::string hex(const quint8 *p, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        // The space goes in front of each byte but the first, so the text has no trailing blank.
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0x0F];
    }
    return s;
}

// The amount text written from the number itself: grouping counted from the
// decimal separator outwards.
inline std::string text(i128 v, int n, int decimals, char decimalSep, char groupSep)
{
    const int digits = 2 * n;
    // Decimals are clamped to the digits of the value. When all of them lie behind the separator,
    // the integer part is empty and is shown as "0".
    const int q = decimals < 0 ? 0 : (decimals > digits ? digits : decimals);
    const u128 magnitude = v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v);
    const std::string all = decimal(magnitude, digits);
    std::string integer = all.substr(0, static_cast<size_t>(digits - q));
    const size_t firstDigit = integer.find_first_not_of('0');
    integer = firstDigit == std::string::npos ? "0" : integer.substr(firstDigit);
    if (groupSep) {
        // Separators are inserted from right to left so the positions still to come do not shift.
        // "1234567" gets one at 4 and then at 1, giving 1 234 567 with a blank as separator.
        for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
            integer.insert(static_cast<size_t>(i), 1, groupSep);
    }
    std::string out = (v < 0 ? "-" : "") + integer;
    if (q > 0) {
        std::string fraction = all.substr(static_cast<size_t>(digits - q));
        if (groupSep) {
            // The fraction is grouped from its left end: "12345" becomes 123 45. The size is
            // reduced by one so that a fraction of exactly 3 or 6 digits does not end in a
            // separator.
            for (int i = ((static_cast<int>(fraction.size()) - 1) / 3) * 3; i > 0; i -= 3)
                fraction.insert(static_cast<size_t>(i), 1, groupSep);
        }
        out += decimalSep;
        out += fraction;
    }
    return out;
}

// The order must match the names array in opName, which is indexed by the value. Count stays last,
// since it is the bound of that index.
enum class Op {
    Add,
    Sub,
    Inc,
    Neg,
    IsZero,
    IsNeg,
    Cmp,
    Extend,
    Narrow,
    Mul,
    Mul6,
    Div,
    ShiftRight,
    ShiftLeft,
    Pow10,
    Asc,
    Bin,
    Count
};

inline const char *opName(Op op)
{
    static const char *const names[] = {"Add",    "Sub", "Inc",  "Neg", "IsZero",     "IsNeg",     "Cmp",   "Extend", "Narrow",
                                        "Mul",    "Mul6", "Div", "ShiftRight", "ShiftLeft", "Pow10", "Asc",    "Bin"};
    // Count or a value cast from outside the enum gives "?" instead of reading past the names.
    const int i = static_cast<int>(op);
    return i >= 0 && i < static_cast<int>(Op::Count) ? names[i] : "?";
}

// One call of the core. a and b hold the operands (their first 6 bytes for the
// 6-byte forms); b also pre-fills outputs that a refused call must leave alone.
struct Case
{
    Op op = Op::Add;
    bool wide = true;        // 12-byte form where the operation has both
    quint8 a[12] = {};
    quint8 b[12] = {};
    int k = 0;               // shift digits, exponent or decimals
    bool round = false;      // ShiftRight
    bool remainder = false;  // ShiftRight and Div: pass a remainder output
    bool nullB = false;      // Cmp: compare with zero
    char groupSep = 0;       // Asc
    // Capped at 56 bytes by runWidth, so that its guard bytes always have room.
    size_t outSize = kBcdTextMax; // Asc
};

// Prints each field, even those the operation ignores, so a failing case can be rebuilt from the
// message alone.
inline std::string describe(const Case &c)
{
    std::string s = std::string(opName(c.op)) + (c.wide ? " 12" : " 6") + " a=" + hex(c.a, 12) + " b=" + hex(c.b, 12)
        + " k=" + std::to_string(c.k) + " round=" + std::to_string(c.round) + " rem=" + std::to_string(c.remainder)
        + " nullB=" + std::to_string(c.nullB) + " group=" + std::to_string(static_cast<int>(c.groupSep))
        + " outSize=" + std::to_string(c.outSize);
    return s;
}

namespace detail {

// An empty text means the bytes agree; run and runWidth use the same convention for their results.
inline std::string compareBytes(const char *what, const quint8 *got, const quint8 *want, int n)
{
    if (std::memcmp(got, want, static_cast<size_t>(n)) == 0)
        return {};
    return std::string(what) + ": got " + hex(got, n) + ", expected " + hex(want, n);
}

inline std::string compareInt(const char *what, long long got, long long want)
{
    if (got == want)
        return {};
    return std::string(what) + ": got " + std::to_string(got) + ", expected " + std::to_string(want);
}

// Copies only T::size bytes, so a 6-byte operand is the first half of the 12-byte array in the
// Case.
template <typename T>
T load(const quint8 *p)
{
    T v;
    std::memcpy(v.b, p, T::size);
    return v;
}

// Operations that exist in both widths.
template <typename T>
std::string runWidth(const Case &c, bool compare)
{
    constexpr int n = T::size;
    const T a = load<T>(c.a);
    const T b = load<T>(c.b);
    const u128 ua = digitsOf(a.b, n);
    const u128 ub = digitsOf(b.b, n);
    const i128 sa = signedOf(a.b, n);
    // Digits outside 0 to 9 turn off the comparison but not the call, so such input still
    // exercises the core.
    compare = compare && validDigits(a.b, n) && validDigits(b.b, n);

    // The expected value starts as the operand, so a refused operation is checked for leaving it
    // unchanged. The remainder starts as b for the same reason, which shows whether a refused
    // shift wrote to it.
    T got = a;
    T want = a;
    int status = 0;
    int wantStatus = 0;
    T gotRem = b;
    T wantRem = b;
    std::string err;

    switch (c.op) {
    case Op::Add:
        status = BcdAdd(&got, &b);
        putDigits(ua + ub, want.b, n);
        break;
    case Op::Sub:
        status = BcdSub(&got, &b);
        // Adding 10^(2n) first keeps the unsigned difference from going below zero. With n = 6, 0
        // - 1 becomes 999999999999, which is the encoding of -1.
        putDigits(ua + pow10(2 * n) - ub, want.b, n);
        break;
    case Op::Inc:
        status = BcdInc(&got);
        putDigits(ua + 1, want.b, n);
        break;
    case Op::Neg:
        BcdNeg(&got);
        // Zero gives 10^(2n), which putDigits reduces to zero again. The smallest value, 5
        // followed by zeros, negates to itself.
        putDigits(pow10(2 * n) - ua, want.b, n);
        break;
    case Op::IsZero:
        status = BcdIsZero(&a);
        wantStatus = ua == 0;
        break;
    case Op::IsNeg:
        status = BcdIsNeg(&a);
        wantStatus = sa < 0;
        break;
    case Op::ShiftRight: {
        status = BcdShiftRight(&got, c.remainder ? &gotRem : nullptr, c.k, c.round);
        const int d = c.k;
        // A shift by a negative count or by the full width is refused, with the value and the
        // remainder left as they were.
        if (d < 0 || d >= 2 * n) {
            wantStatus = 1;
        } else if (d == 0) {
            std::memset(wantRem.b, 0, n);
        } else {
            const i128 p = static_cast<i128>(pow10(d));
            // Rounding adds half a unit before flooring, so halves go toward plus infinity: by one
            // digit, 125 gives 260 / 20 = 13 and -125 gives -240 / 20 = -12. Asking for the
            // remainder turns rounding off.
            const i128 q = (c.round && !c.remainder) ? floorDiv(2 * sa + p, 2 * p) : floorDiv(sa, p);
            putSigned(q, want.b, n);
            // The remainder of a negative value gets nines above the digits shifted out. For -125
            // in 6 bytes and one digit, 5 + 999999999990 = 999999999995.
            const u128 fill = sa < 0 ? pow10(2 * n) - pow10(d) : 0;
            putDigits(ua % pow10(d) + fill, wantRem.b, n);
        }
        if (c.remainder && compare)
            err = compareBytes("remainder", gotRem.b, wantRem.b, n);
        break;
    }
    case Op::ShiftLeft: {
        status = BcdShiftLeft(&got, c.k);
        // Refused when the shifted value would reach the negative half. With n = 6 and k = 2 the
        // limit is 5 * 10^9, because a hundred times that is 5 * 10^11. Negative values are above
        // the limit for each k, so they are refused too, even for k = 0.
        if (c.k < 0 || c.k >= 2 * n || ua >= 5 * pow10(2 * n - 1 - c.k))
            wantStatus = 1;
        else
            putDigits(ua * pow10(c.k), want.b, n);
        break;
    }
    case Op::Pow10:
        status = BcdPow10(&got, c.k);
        if (c.k < 0 || c.k >= 2 * n)
            wantStatus = 1;
        else
            putDigits(pow10(c.k), want.b, n);
        break;
    case Op::Asc: {
        // Guard bytes around the output show any write past outSize.
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        // Four guard bytes stay in front of the output and at least four behind it.
        const size_t size = c.outSize < sizeof buffer - 8 ? c.outSize : sizeof buffer - 8;
        status = Bcd2Asc(buffer + 4, size, &a, c.k, ',', c.groupSep);
        for (size_t i = 0; i < sizeof buffer; ++i) {
            if ((i < 4 || i >= 4 + size) && buffer[i] != '#')
                return "Asc wrote outside its buffer";
        }
        if (!compare)
            return {};
        const std::string full = text(sa, n, c.k, ',', c.groupSep);
        std::string expect;
        if (size == 0) {
            wantStatus = 1;
        } else {
            // A text that is too long is expected to be cut to size - 1 characters plus the
            // terminator, with status 1. "-1,50" needs 6 bytes; with 4 it becomes "-1,".
            expect = full.substr(0, size - 1);
            wantStatus = full.size() + 1 > size;
            // This has to come before the comparison below, which reads up to the terminator.
            if (std::memchr(buffer + 4, '\0', size) == nullptr)
                return "Asc left its text unterminated";
            if (expect != buffer + 4)
                return "Asc: got \"" + std::string(buffer + 4) + "\", expected \"" + expect + "\"";
        }
        break;
    }
    default:
        return "operation has no form of this width";
    }
    if (!compare)
        return {};
    // An earlier remainder difference is kept, since only the first one is reported.
    if (err.empty())
        err = compareInt("status", status, wantStatus);
    if (err.empty())
        err = compareBytes("value", got.b, want.b, n);
    return err;
}

} // namespace detail

// Runs one operation of the core. With compare set, and when every operand
// nibble is a decimal digit, the result is recomputed with integer arithmetic;
// returns a description of the first difference, or an empty text.
inline std::string run(const Case &c, bool compare)
{
    using detail::compareBytes;
    using detail::compareInt;
    using detail::load;

    switch (c.op) {
    case Op::Add:
    case Op::Sub:
    case Op::Inc:
    case Op::Neg:
    case Op::IsZero:
    case Op::IsNeg:
    case Op::ShiftRight:
    case Op::ShiftLeft:
    case Op::Pow10:
    case Op::Asc:
        return c.wide ? detail::runWidth<tBcdValEx>(c, compare) : detail::runWidth<tBcdVal>(c, compare);
    // The remaining operations have fixed operand widths and do not look at c.wide.
    default:
        break;
    }

    const tBcdValEx a12 = load<tBcdValEx>(c.a);
    const tBcdValEx b12 = load<tBcdValEx>(c.b);
    const tBcdVal a6 = load<tBcdVal>(c.a);
    const tBcdVal b6 = load<tBcdVal>(c.b);
    const bool valid12 = validDigits(c.a, 12) && validDigits(c.b, 12);
    const bool valid6 = validDigits(c.a, 6) && validDigits(c.b, 6);

    switch (c.op) {
    case Op::Cmp: {
        const int got = BcdCmp(&a12, c.nullB ? nullptr : &b12);
        if (!compare || !valid12)
            return {};
        const i128 x = signedOf(c.a, 12);
        const i128 y = c.nullB ? 0 : signedOf(c.b, 12);
        return compareInt("Cmp", got, x > y ? 1 : (x < y ? -1 : 0));
    }
    case Op::Extend: {
        // The output starts as b, so bytes that the call fails to write show up in the comparison.
        tBcdValEx got = b12;
        BcdExtend(&a6, &got);
        if (!compare || !valid6)
            return {};
        tBcdValEx want;
        putSigned(signedOf(c.a, 6), want.b, 12);
        return compareBytes("Extend", got.b, want.b, 12);
    }
    case Op::Narrow: {
        tBcdVal got = b6;
        const int status = BcdNarrow(&a12, &got);
        if (!compare || !valid12)
            return {};
        const i128 v = signedOf(c.a, 12);
        // Six bytes hold -500000000000 to 499999999999. Outside that range the output must keep
        // its old bytes and the status must be 1.
        const i128 half = static_cast<i128>(pow10(11)) * 5;
        tBcdVal want = b6;
        int wantStatus = 1;
        if (v >= -half && v < half) {
            putSigned(v, want.b, 6);
            wantStatus = 0;
        }
        std::string err = compareInt("Narrow status", status, wantStatus);
        return err.empty() ? compareBytes("Narrow", got.b, want.b, 6) : err;
    }
    case Op::Mul:
    case Op::Mul6: {
        tBcdValEx got = b12;
        u128 x, y;
        bool valid;
        if (c.op == Op::Mul) {
            BcdMul(&got, &a12, &b12);
            x = digitsOf(c.a, 12);
            y = digitsOf(c.b, 12);
            valid = valid12;
        } else {
            BcdMul(&got, &a6, &b6);
            tBcdValEx ea, eb;
            // Sign extension to 24 digits makes the product modulo 10^24 carry the right sign: -1
            // * 2 becomes (10^24 - 1) * 2, which reduces to 10^24 - 2, the encoding of -2.
            putSigned(signedOf(c.a, 6), ea.b, 12);
            putSigned(signedOf(c.b, 6), eb.b, 12);
            x = digitsOf(ea.b, 12);
            y = digitsOf(eb.b, 12);
            valid = valid6;
        }
        if (!compare || !valid)
            return {};
        tBcdValEx want;
        putDigits(mulMod24(x, y), want.b, 12);
        return compareBytes("Mul", got.b, want.b, 12);
    }
    case Op::Div: {
        tBcdValEx quotient = b12;
        tBcdValEx remainder = a12;
        const int status = BcdDiv(&quotient, &a12, &b12, c.remainder ? &remainder : nullptr);
        if (!compare || !valid12)
            return {};
        const u128 x = digitsOf(c.a, 12);
        const u128 y = digitsOf(c.b, 12);
        tBcdValEx wantQ, wantR;
        int wantStatus = 1;
        // The divisor must be positive and the top digit of the dividend must be zero. That
        // refuses negative dividends and also positive ones from 10^23 up. After a refusal the
        // outputs are expected to equal default-constructed values, not their old contents.
        if (y != 0 && y < 5 * pow10(23) && x < pow10(23)) {
            putDigits(x / y, wantQ.b, 12);
            putDigits(x % y, wantR.b, 12);
            wantStatus = 0;
        }
        // With no remainder output passed, the local variable must still hold the value it started
        // with.
        if (!c.remainder)
            wantR = a12;
        std::string err = compareInt("Div status", status, wantStatus);
        if (err.empty())
            err = compareBytes("quotient", quotient.b, wantQ.b, 12);
        if (err.empty())
            err = compareBytes("remainder", remainder.b, wantR.b, 12);
        return err;
    }
    case Op::Bin: {
        quint32 got = 0;
        Bcd2Bin(&a6, &got);
        if (!compare || !validDigits(c.a, 6))
            return {};
        // The digits are read as unsigned and only the low 32 bits count: 999999999999 is expected
        // as 3567587327.
        return compareInt("Bin", got, static_cast<quint32>(digitsOf(c.a, 6) & 0xFFFFFFFFu));
    }
    default:
        return "unknown operation";
    }
}

} // namespace bcdoracle

/*
 * Turns signed amounts into packed BCD bytes, most significant pair first, through one shared
 * encoder that both public functions call with their own width.
 */
#include "BcdAmounts.h"

#include <QtGlobal>

namespace testkit {

namespace {

using u128 = unsigned __int128;

u128 powerOfTen(int k)
{
    u128 p = 1;
    while (k-- > 0)
        p *= 10;
    return p;
}

QByteArray encode(__int128 units, int width, const char *name)
{
    // The 24-digit modulus needs 80 bits, hence the 128-bit type.
    const u128 modulus = powerOfTen(2 * width);
    const __int128 half = static_cast<__int128>(modulus / 2);
    if (units < -half || units >= half)
        qFatal("testkit::%s: amount outside the %d-digit range", name, 2 * width);
    // At width 6, -1 becomes 10^12 - 1 = 999999999999, six bytes of 0x99.
    u128 digits = units < 0 ? modulus - static_cast<u128>(-units) : static_cast<u128>(units);
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i) {
        const unsigned pair = static_cast<unsigned>(digits % 100);
        digits /= 100;
        out[i] = static_cast<char>(((pair / 10) << 4) | (pair % 10));
    }
    return out;
}

} // namespace

QByteArray bcd6(qint64 units)
{
    return encode(units, 6, "bcd6");
}

QByteArray bcd12(__int128 units)
{
    return encode(units, 12, "bcd12");
}

} // namespace testkit

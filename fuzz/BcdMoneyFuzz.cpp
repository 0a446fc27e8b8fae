// The money functions on amounts, quantities and rate codes as device files
// hold them: any bytes, any code. Every call returns without reading or writing
// out of bounds; for valid digits the VAT split adds up to the gross.
//
// Input: rate code (2 bytes), decimals, flags, then up to 12 bytes of each
// operand (missing bytes are zero).
#include "bcdCalculus.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace bcdCalculus;

namespace {

bool validDigits(const quint8 *p, int n)
{
    for (int i = 0; i < n; ++i) {
        if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[4 + 24] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    const quint16 code = quint16((in[0] << 8) | in[1]);
    const quint8 decimals = in[2];
    const bool flag = in[3] & 1;
    tBcdValEx a12, b12;
    std::memcpy(a12.b, in + 4, 12);
    std::memcpy(b12.b, in + 16, 12);
    tBcdVal a6, b6;
    std::memcpy(a6.b, in + 4, 6);
    std::memcpy(b6.b, in + 16, 6);

    tBcdVal vat, net;
    BFCalcVat2(&vat, &net, a6, code);
    if (validDigits(a6.b, 6)) {
        // VAT + net == gross, and the VAT is never larger than the gross.
        tBcdVal sum = vat;
        BcdAdd(&sum, &net);
        if (std::memcmp(sum.b, a6.b, 6) != 0)
            std::abort();
        tBcdValEx v, g;
        BcdExtend(&vat, &v);
        BcdExtend(&a6, &g);
        if (BcdIsNeg(&g)) {
            BcdNeg(&g);
            BcdNeg(&v);
        }
        if (BcdIsNeg(&v) || BcdCmp(&v, &g) > 0)
            std::abort();
    }
    BFCalcVat2Ex(&vat, &net, a12, code);
    BFCalcVat(&vat, &b6, code);
    BFCalcVatEx(&vat, &b12, code);

    tBcdVal out;
    ValDivRound(&out, &a12, &b12);
    ValMulRound(&out, &a6, &b6, decimals);

    const QString rate = Vat2Str(code, flag);
    const QString text6 = Bcd2AscStr(&a6, int(qint8(decimals)));
    const QString text12 = Bcd2AscExStr(&a12, decimals);
    const QString val = Val2Str(b6);
    IsRound(&a6);
    const QString words = BFAmtToVerbaly(a6, QStringLiteral("zł"));
    if (rate.isEmpty() || text6.isEmpty() || text12.isEmpty() || val.isEmpty() || !words.endsWith(QLatin1String("/100")))
        std::abort();
    return 0;
}

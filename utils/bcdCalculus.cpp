#include "bcdCalculus.h"

#include <QLatin1String>

namespace bcdCalculus {

namespace {

constexpr quint16 kExemptCode = 0xEEEE;
constexpr quint16 kNotAvailableCode = 0xFFFF;

// Rate codes come from device files; only four decimal digits make a rate.
bool isRateCode(quint16 code)
{
    for (int shift = 0; shift < 16; shift += 4) {
        if (((code >> shift) & 0x0F) > 9)
            return false;
    }
    return true;
}

// gross >= 0 (as unsigned digits). Returns the VAT contained in it, rounded half up.
tBcdVal vatOfMagnitude(const tBcdValEx &gross, quint16 code)
{
    tBcdVal rate6;
    Vat2BCD(&rate6, code);
    tBcdValEx rate;
    BcdExtend(&rate6, &rate);

    tBcdValEx product;
    BcdMul(&product, &gross, &rate);

    // 100 % plus the rate, in hundredths of a percent.
    tBcdValEx divisor;
    BcdPow10(&divisor, 4);
    BcdAdd(&divisor, &rate);

    tBcdValEx quotient;
    tBcdValEx remainder;
    tBcdVal vat;
    if (BcdDiv(&quotient, &product, &divisor, &remainder) != 0)
        return vat; // only reachable with invalid digits in the gross
    tBcdValEx rest = divisor;
    BcdSub(&rest, &remainder);
    if (BcdCmp(&rest, &remainder) <= 0)
        BcdInc(&quotient);
    if (BcdNarrow(&quotient, &vat) != 0)
        BcdClear(&vat);
    return vat;
}

void calcVat(tBcdVal *vat, tBcdVal *net, const tBcdVal &gross, quint16 code)
{
    const tBcdVal g = gross; // outputs may alias the gross
    tBcdVal v;
    if (code != 0 && code != kExemptCode && isRateCode(code)) {
        // A correction or return gets the mirrored VAT of its magnitude. The
        // magnitude is taken on 24 digits, where even the 12-digit minimum has one.
        tBcdValEx magnitude;
        BcdExtend(&g, &magnitude);
        const bool negative = BcdIsNeg(&g);
        if (negative)
            BcdNeg(&magnitude);
        v = vatOfMagnitude(magnitude, code);
        if (negative)
            BcdNeg(&v);
    }
    if (vat)
        *vat = v;
    if (net) {
        tBcdVal n = g;
        BcdSub(&n, &v);
        *net = n;
    }
}

void calcVatEx(tBcdVal *vat, tBcdVal *net, const tBcdValEx &gross, quint16 code)
{
    tBcdVal g;
    if (BcdNarrow(&gross, &g) != 0) {
        // Neither a VAT nor a net of 12 digits exists; leave nothing stale behind.
        if (vat)
            BcdClear(vat);
        if (net)
            BcdClear(net);
        return;
    }
    calcVat(vat, net, g, code);
}

QString asciiText(const char *text)
{
    return QString::fromLatin1(text);
}

// Number words, UTF-8.
constexpr const char *kUnits[20] = {
    "zero",       "jeden",       "dwa",          "trzy",         "cztery",
    "pięć",       "sześć",       "siedem",       "osiem",        "dziewięć",
    "dziesięć",   "jedenaście",  "dwanaście",    "trzynaście",   "czternaście",
    "piętnaście", "szesnaście",  "siedemnaście", "osiemnaście",  "dziewiętnaście",
};
constexpr const char *kTens[10] = {
    "zero",         "dziesięć",      "dwadzieścia",    "trzydzieści",   "czterdzieści",
    "pięćdziesiąt", "sześćdziesiąt", "siedemdziesiąt", "osiemdziesiąt", "dziewięćdziesiąt",
};
constexpr const char *kHundreds[10] = {
    "zero",    "sto",     "dwieście", "trzysta",  "czterysta",
    "pięćset", "sześćset", "siedemset", "osiemset", "dziewięćset",
};

void appendWord(QString &out, const char *word)
{
    out += QString::fromUtf8(word);
    out += QLatin1Char(' ');
}

// Each index below stays inside its table for any g.
void appendGroup(QString &out, unsigned g)
{
    if (g >= 100) {
        appendWord(out, kHundreds[(g / 100) % 10]);
        g %= 100;
    }
    if (g >= 20) {
        appendWord(out, kTens[(g / 10) % 10]);
        if (g % 10)
            appendWord(out, kUnits[g % 10]);
    } else if (g >= 1) {
        appendWord(out, kUnits[g]);
    }
}

} // namespace

int AmtExAddAmt(tBcdValEx *sum, const tBcdVal *amount)
{
    tBcdValEx a;
    BcdExtend(amount, &a);
    return BcdAdd(sum, &a);
}

void BFCalcVat2(tBcdVal *vat, tBcdVal *net, const tBcdVal &gross, quint16 code)
{
    calcVat(vat, net, gross, code);
}

void BFCalcVat2Ex(tBcdVal *vat, tBcdVal *net, const tBcdValEx &gross, quint16 code)
{
    calcVatEx(vat, net, gross, code);
}

void BFCalcVat(tBcdVal *vat, tBcdVal *gross, quint16 code)
{
    calcVat(vat, nullptr, gross ? *gross : tBcdVal(), code);
}

void BFCalcVatEx(tBcdVal *vat, tBcdValEx *gross, quint16 code)
{
    calcVatEx(vat, nullptr, gross ? *gross : tBcdValEx(), code);
}

int ValDivRound(tBcdVal *out, const tBcdValEx *dividend, const tBcdValEx *divisor)
{
    tBcdValEx quotient;
    tBcdValEx remainder;
    if (BcdDiv(&quotient, dividend, divisor, &remainder) != 0)
        return 1;
    tBcdValEx rest = *divisor;
    BcdSub(&rest, &remainder);
    if (BcdCmp(&rest, &remainder) <= 0)
        BcdInc(&quotient);
    return BcdNarrow(&quotient, out);
}

int ValMulRound(tBcdVal *out, const tBcdVal *a, const tBcdVal *b, quint8 decimals)
{
    tBcdValEx product;
    BcdMul(&product, a, b);
    if (decimals < 24)
        BcdShiftRight(&product, nullptr, decimals, true);
    return BcdNarrow(&product, out);
}

void Vat2BCD(tBcdVal *out, quint16 code)
{
    BcdClear(out);
    out->b[4] = static_cast<quint8>(code >> 8);
    out->b[5] = static_cast<quint8>(code & 0xFF);
}

QString Vat2Str(quint16 code, bool strip)
{
    if (code == kNotAvailableCode)
        return QStringLiteral("N.A.");
    if (code == kExemptCode)
        return QStringLiteral("ZW.");
    tBcdVal rate;
    Vat2BCD(&rate, code);
    QString text = Val2Str(rate);
    if (strip && text.endsWith(QLatin1String(",00")))
        text.chop(3);
    return text;
}

QString Bcd2AscStr(const tBcdVal *value, int decimals)
{
    tBcdValEx wide;
    BcdExtend(value, &wide);
    return Bcd2AscExStr(&wide, decimals);
}

QString Bcd2AscExStr(const tBcdValEx *value, int decimals)
{
    char text[kBcdTextMax];
    Bcd2Asc(text, sizeof text, value, static_cast<quint8>(decimals), ',', 0);
    return asciiText(text);
}

QString Val2Str(tBcdVal &value)
{
    char text[kBcdTextMax];
    Bcd2Asc(text, sizeof text, &value, 2, ',', 0);
    return asciiText(text);
}

bool IsRound(tBcdVal *value)
{
    return value->b[tBcdVal::size - 1] == 0x00;
}

QString BFAmtToVerbaly(const tBcdVal &amount, const QString &currency)
{
    QString out;
    tBcdVal magnitude = amount;
    if (BcdIsNeg(&magnitude)) {
        out += QLatin1String("minus ");
        // The minimum value negates to itself: from here on its digits are read
        // as unsigned and the sign is not looked at again.
        BcdNeg(&magnitude);
    }
    // Whole units from the first ten digits, in 64 bits: the largest amount has
    // more whole units than 32 bits hold.
    quint64 whole = 0;
    for (int i = 0; i < 5; ++i) {
        const quint8 b = magnitude.b[i];
        whole = whole * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    const quint8 last = magnitude.b[5];
    const unsigned hundredths = (last >> 4) * 10 + (last & 0x0F);

    const unsigned billions = static_cast<unsigned>(whole / 1000000000ULL);
    const unsigned millions = static_cast<unsigned>((whole / 1000000ULL) % 1000);
    const unsigned thousands = static_cast<unsigned>((whole / 1000ULL) % 1000);
    const unsigned units = static_cast<unsigned>(whole % 1000);
    if (billions) {
        // At most 4 for valid digits and 16 even when every nibble is 0xF.
        appendGroup(out, billions);
        out += QLatin1String("mld ");
    }
    if (millions) {
        appendGroup(out, millions);
        out += QLatin1String("mln ");
    }
    if (thousands) {
        appendGroup(out, thousands);
        out += QLatin1String("tys. ");
    }
    if (units)
        appendGroup(out, units);
    if (whole == 0)
        out += QLatin1String("zero ");
    // One pass, so a currency text holding "%2" stays as it is.
    out += QStringLiteral("%1 %2/100").arg(currency, QString::number(hundredths));
    return out;
}

} // namespace bcdCalculus

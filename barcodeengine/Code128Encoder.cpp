/*
 * Encodes text in two steps: code128Symbols turns it into symbol values, and code128Widths spells
 * each value out as the digit widths of its pattern. The first loop turn picks the start code,
 * later set changes insert a switch code, and the check value is computed after the loop because
 * it covers the start code and all data.
 */
#include "Code128Encoder.h"

namespace r7barcode {

namespace {

const char *const kPatterns[] = {
#include "tables/code128_patterns.inc"
    "", // any value outside the table
};
constexpr int kPatternCount = int(sizeof(kPatterns) / sizeof(kPatterns[0]));
static_assert(kPatternCount == 108, "107 patterns and the empty entry");

int digitRunLength(const QString &text, int from)
{
    int end = from;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    return end - from;
}

// Set B value of a character: its Latin-1 code minus 32 when printable ASCII,
// else 0, the space.
int setBValue(QChar ch)
{
    const ushort code = ch.unicode();
    return code >= 32 && code <= 126 ? code - 32 : 0;
}

} // namespace

QVector<int> code128Symbols(const QString &text)
{
    if (text.isEmpty() || text.size() > kCode128MaxChars)
        return {};

    enum class Set { None, B, C } set = Set::None;
    QVector<int> symbols;
    auto switchTo = [&](Set wanted, int start, int code) {
        if (set != wanted)
            symbols.append(symbols.isEmpty() ? start : code);
        set = wanted;
    };

    int i = 0;
    while (i < text.size()) {
        const int digits = digitRunLength(text, i);
        // Runs are measured again at each turn. "12345" gives 12 and 34 in set C, then the 5 has a
        // run of 1 and goes back to set B.
        if (digits < 4) {
            switchTo(Set::B, kCode128StartB, kCode128CodeB);
            symbols.append(setBValue(text.at(i)));
            ++i;
            continue;
        }
        switchTo(Set::C, kCode128StartC, kCode128CodeC);
        // An odd last digit is taken by the next turn, in set B.
        for (int pair = 0; pair < digits / 2; ++pair, i += 2)
            symbols.append(text.at(i).digitValue() * 10 + text.at(i + 1).digitValue());
    }

    // The start code has weight 1 and so has the first value after it: "A" gives 104 + 33 = 137,
    // and 137 % 103 = 34.
    int sum = symbols.first();
    for (int k = 1; k < symbols.size(); ++k)
        sum += symbols.at(k) * k;
    symbols.append(sum % 103);
    symbols.append(kCode128Stop);
    return symbols;
}

const char *code128Pattern(int value)
{
    return kPatterns[value >= 0 && value < kPatternCount - 1 ? value : kPatternCount - 1];
}

QList<int> code128Widths(const QString &text)
{
    QList<int> widths;
    for (int value : code128Symbols(text)) {
        for (const char *p = code128Pattern(value); *p; ++p)
            widths.append(*p - '0');
    }
    return widths;
}

} // namespace r7barcode

/*
 * Draws an EAN-13 symbol as one byte per module. ean13Modules clears the buffer and checks all
 * twelve digits before it draws, then a ModuleWriter moves from left to right over guards and
 * digits without going back. The leading digit gets no modules of its own; it is carried by the
 * choice of set A or B for the digits in positions 3 to 7.
 */
#include "Ean13Encoder.h"

#include <cstring>

namespace r7barcode {

namespace {

const char *const kSetA[10] = {
#include "tables/ean13_setA.inc"
};

const char *const kParity[10] = {"AAAAA", "ABABB", "ABBAB", "ABBBA", "BAABB",
                                 "BBAAB", "BBBAA", "BABAB", "BABBA", "BBABA"};

const unsigned char kNormalGuard[] = {1, 0, 1};
const unsigned char kCentreGuard[] = {0, 1, 0, 1, 0};

class ModuleWriter
{
public:
    explicit ModuleWriter(unsigned char *modules) : m_out(modules) {}
    template <size_t N> void put(const unsigned char (&values)[N]) { put(values, N); }
    void put(const unsigned char *values, size_t count)
    {
        std::memcpy(m_out + m_at, values, count);
        m_at += count;
    }
    void digit(Ean13Set set, int value)
    {
        const auto pattern = ean13DigitPattern(set, value);
        put(pattern.data(), pattern.size());
    }
    void skip(size_t count) { m_at += count; }

private:
    unsigned char *m_out;
    size_t m_at = 0;
};

} // namespace

std::array<unsigned char, 7> ean13DigitPattern(Ean13Set set, int digit)
{
    std::array<unsigned char, 7> modules{};
    const char *a = kSetA[digit];
    for (int k = 0; k < 7; ++k) {
        const unsigned char inA = a[k] == '1' ? 1 : 0;
        // A set A pattern of 0001101 becomes 1110010 in set C and 0100111 in set B.
        switch (set) {
        case Ean13Set::A: modules[k] = inA; break;
        case Ean13Set::C: modules[k] = 1 - inA; break;
        case Ean13Set::B: modules[6 - k] = 1 - inA; break;
        }
    }
    return modules;
}

const char *ean13ParityRow(int leadingDigit)
{
    return kParity[leadingDigit];
}

int ean13CheckDigit(const std::array<int, 12> &digits)
{
    int sum = 0;
    for (int k = 0; k < 12; ++k)
        sum += digits[k] * (k % 2 == 0 ? 1 : 3);
    // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten. 123456789012 sums
    // to 92 and gives 8.
    return (10 - sum % 10) % 10;
}

int ean13Modules(const char *text, unsigned char *modules)
{
    std::memset(modules, 0, kEan13Modules);
    std::array<int, 12> digits{};
    for (int k = 0; k < 12; ++k) {
        // Stops at the terminator, which is not a digit: nothing past it is read.
        if (text[k] < '0' || text[k] > '9')
            return -1;
        digits[k] = text[k] - '0';
    }

    ModuleWriter out(modules);
    out.skip(kEan13QuietModules);
    out.put(kNormalGuard);
    out.digit(Ean13Set::A, digits[1]);
    const char *parity = ean13ParityRow(digits[0]);
    for (int k = 2; k < 7; ++k)
        out.digit(parity[k - 2] == 'A' ? Ean13Set::A : Ean13Set::B, digits[k]);
    out.put(kCentreGuard);
    for (int k = 7; k < 12; ++k)
        out.digit(Ean13Set::C, digits[k]);
    out.digit(Ean13Set::C, ean13CheckDigit(digits));
    // Ends after 104 modules (9 + 3 + 42 + 5 + 42 + 3); the 9 quiet modules that follow are still
    // 0 from the memset.
    out.put(kNormalGuard);
    return 0;
}

} // namespace r7barcode

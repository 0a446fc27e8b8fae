/*
 * Converts typed values between text, a packed decimal and wire bytes. Decimal text runs through
 * TextToDecimal into seven bytes, and back through DecimalDigits and fixedText. TextToDecimal puts
 * the decimals count of a quantity, or 0xFF for the other modes, in byte 0; the rest hold twelve
 * digits, with negatives as ten's complement. In POS_Value the last setter decides type and
 * validity, which the typed getters and Serialize check before they use the matching field.
 */
#include "POS_Value.h"

#include <cctype>
#include <limits>

namespace travek_cash {

namespace {

constexpr int64_t kTenPow12 = 1000000000000LL;
// The twelve-digit range is split in half, so the leading digit tells the sign: 0-4 positive, 5-9
// negative.
constexpr int64_t kMaxDecimal = 499999999999LL;
constexpr int64_t kMinDecimal = -500000000000LL;
// With the type letter and the closing zero this makes at most 65535 bytes.
constexpr size_t kMaxSerializedText = 65533;

bool isSpace(char c)
{
    // isspace is undefined for negative char values other than EOF, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(const std::string &text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

int64_t pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// Signed number with the given count of decimals, e.g. -50 with 2 -> "-0,50".
std::string fixedText(int64_t value, int decimals, char separator)
{
    if (decimals == 0)
        return NumberToText(value);
    const bool negative = value < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does
    // not fit.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const uint64_t scale = static_cast<uint64_t>(pow10(decimals));
    std::string frac = std::to_string(magnitude % scale);
    // Restores leading zeros of the fraction: -5 with 2 decimals gives 5, then 05, and so -0,05.
    frac.insert(0, static_cast<size_t>(decimals) - frac.size(), '0');
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / scale);
    out += separator;
    out += frac;
    return out;
}

} // namespace

std::string NumberToText(int64_t value)
{
    return std::to_string(value);
}

std::optional<int64_t> TextToNumber(const std::string &text)
{
    const std::string t = trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i >= t.size())
        return std::nullopt;
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying: with the positive limit, 922337203685477580 may
        // take a 7 but not an 8.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The magnitude 2^63 has no positive int64_t, so it cannot be cast and negated like the rest.
    if (negative)
        return magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1
                   ? std::numeric_limits<int64_t>::min()
                   : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::optional<Decimal7> TextToDecimal(const std::string &input, DecimalMode mode)
{
    std::string text = trimmed(input);
    if (text.empty())
        return std::nullopt;
    Decimal7 dec{};
    const auto sep = text.find_first_of(".,");
    if (sep != std::string::npos) {
        // Counts what follows the first separator. A second separator stays in the text, so
        // TextToNumber refuses it if the count has not already failed.
        const size_t d = text.size() - sep - 1;
        // The number is stored without a separator, so currency is padded to hundredths: 12,5
        // becomes 12,50 and then 1250. A quantity keeps its digits and records their count: 1,234
        // becomes 1234 with 3 in byte 0.
        switch (mode) {
        case DecimalMode::Currency:
            if (d > 2)
                return std::nullopt;
            if (d == 1)
                text += "0";
            else if (d == 0)
                text += "00";
            break;
        case DecimalMode::Numeric:
            if (d != 0)
                return std::nullopt;
            break;
        case DecimalMode::Quantity:
            if (d > 3)
                return std::nullopt;
            dec[0] = static_cast<uint8_t>(d);
            break;
        }
        text.erase(sep, 1);
    } else if (mode == DecimalMode::Currency) {
        // A whole amount is scaled too: 5 becomes 500.
        text += "00";
    }
    const auto number = TextToNumber(text);
    if (!number || *number < kMinDecimal || *number > kMaxDecimal)
        return std::nullopt;
    // Ten's complement: -50 becomes 999999999950, packed as 99 99 99 99 99 50.
    int64_t v = *number < 0 ? *number + kTenPow12 : *number;
    // Fills from the last byte backwards, two digits each: 1250 ends in 0x12, 0x50.
    for (int i = 6; i >= 1; --i) {
        const int lo = static_cast<int>(v % 10);
        v /= 10;
        const int hi = static_cast<int>(v % 10);
        v /= 10;
        dec[static_cast<size_t>(i)] = static_cast<uint8_t>((hi << 4) | lo);
    }
    if (mode != DecimalMode::Quantity)
        dec[0] = 0xFF;
    return dec;
}

std::optional<int64_t> DecimalDigits(const Decimal7 &dec)
{
    int64_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int hi = dec[i] >> 4;
        const int lo = dec[i] & 0x0F;
        if (hi > 9 || lo > 9)
            return std::nullopt;
        v = v * 100 + hi * 10 + lo;
    }
    // Undoes the complement: 999999999950 reads as -50.
    if (v >= kTenPow12 / 2)
        v -= kTenPow12;
    return v;
}

void POS_Value::SetByte(uint8_t v)
{
    m_byte = v;
    m_type = 'B';
    m_valid = true;
}

void POS_Value::SetWord(uint16_t v)
{
    m_word = v;
    m_type = 'V';
    m_valid = true;
}

void POS_Value::SetLong(uint32_t v)
{
    m_long = v;
    m_type = 'L';
    m_valid = true;
}

void POS_Value::SetText(const std::string &text)
{
    m_text = text;
    m_type = 'S';
    m_valid = true;
}

bool POS_Value::setDecimalText(const std::string &text, DecimalMode mode, char type)
{
    const auto dec = TextToDecimal(text, mode);
    if (!dec) {
        // The old type and digits stay, but the value counts as invalid until a setter succeeds.
        m_valid = false;
        return false;
    }
    m_decimal = *dec;
    m_type = static_cast<uint32_t>(type);
    m_valid = true;
    return true;
}

bool POS_Value::SetCurrency(const std::string &text)
{
    return setDecimalText(text, DecimalMode::Currency, 'K');
}

bool POS_Value::SetNumeric(const std::string &text)
{
    return setDecimalText(text, DecimalMode::Numeric, 'N');
}

bool POS_Value::SetQuantity(const std::string &text)
{
    return setDecimalText(text, DecimalMode::Quantity, 'Q');
}

// Nibbles are not checked here; for K, N and Q, GetText returns none when one is above 9.
void POS_Value::SetDecimal(const Decimal7 &dec, char type)
{
    m_decimal = dec;
    m_type = static_cast<uint32_t>(type);
    m_valid = true;
}

uint8_t POS_Value::GetByte() const
{
    return m_valid && m_type == 'B' ? m_byte : 0;
}

uint16_t POS_Value::GetWord() const
{
    return m_valid && m_type == 'V' ? m_word : 0;
}

uint32_t POS_Value::GetLong() const
{
    return m_valid && m_type == 'L' ? m_long : 0;
}

std::optional<std::string> POS_Value::GetText(char separator) const
{
    // An invalid value reads as empty text, while undecodable digits give none.
    if (!m_valid)
        return std::string();
    switch (m_type) {
    case 'S':
        return m_text;
    case 'N': {
        const auto v = DecimalDigits(m_decimal);
        if (!v)
            return std::nullopt;
        return NumberToText(*v);
    }
    case 'K': {
        const auto v = DecimalDigits(m_decimal);
        if (!v)
            return std::nullopt;
        return fixedText(*v, 2, separator);
    }
    case 'Q': {
        const auto v = DecimalDigits(m_decimal);
        // The limit keeps the scale within the twelve stored digits.
        if (!v || m_decimal[0] > 12)
            return std::nullopt;
        return fixedText(*v, m_decimal[0], separator);
    }
    default:
        return std::string();
    }
}

uint32_t POS_Value::GetType() const
{
    return m_valid ? m_type : 42;
}

std::optional<std::vector<uint8_t>> POS_Value::Serialize() const
{
    if (!m_valid)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(m_type));
    switch (m_type) {
    case 'B':
        out.push_back(m_byte);
        break;
    case 'V':
        out.push_back(static_cast<uint8_t>(m_word));
        out.push_back(static_cast<uint8_t>(m_word >> 8));
        break;
    case 'L':
        // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(m_long >> (8 * i)));
        break;
    case 'K':
    case 'N':
        // Byte 0 is left out, as K and N have a fixed number of decimals; a quantity must send it.
        out.insert(out.end(), m_decimal.begin() + 1, m_decimal.end());
        break;
    case 'Q':
        out.insert(out.end(), m_decimal.begin(), m_decimal.end());
        break;
    case 'S':
        if (m_text.size() > kMaxSerializedText)
            return std::nullopt;
        out.insert(out.end(), m_text.begin(), m_text.end());
        out.push_back(0);
        break;
    default:
        return std::nullopt;
    }
    return out;
}

} // namespace travek_cash

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace travek_cash {

using Decimal7 = std::array<uint8_t, 7>;

enum class DecimalMode { Currency, Numeric, Quantity };

// Decimal text of a signed number.
std::string NumberToText(int64_t value);
// Optional sign and decimal digits, with white space around; anything else,
// an empty text or a number outside the 64-bit range fails.
std::optional<int64_t> TextToNumber(const std::string &text);
// The seven-byte decimal of a currency, numeric or quantity text. White space
// around the text is trimmed first, so "12,5 " is 12,50 and not 1,25.
std::optional<Decimal7> TextToDecimal(const std::string &text, DecimalMode mode);
// The signed number held by the 12 packed digits of bytes 1-6; none when a
// nibble is not a decimal digit.
std::optional<int64_t> DecimalDigits(const Decimal7 &dec);

// One typed request parameter or reply value (B, V, L, K, N, Q or S).
class POS_Value
{
public:
    void SetByte(uint8_t v);
    void SetWord(uint16_t v);
    void SetLong(uint32_t v);
    void SetText(const std::string &text);
    bool SetCurrency(const std::string &text);
    bool SetNumeric(const std::string &text);
    bool SetQuantity(const std::string &text);
    void SetDecimal(const Decimal7 &dec, char type);

    uint8_t GetByte() const;
    uint16_t GetWord() const;
    uint32_t GetLong() const;
    // K: the signed amount with two decimals; N: the whole number; Q: byte 0
    // decimals (0-12); S: the text; B, V, L: empty. None for a decimal whose
    // digits or decimals count are invalid, so a bad reply never reads as text.
    std::optional<std::string> GetText(char separator) const;
    // The type letter when valid, else '*' (42).
    uint32_t GetType() const;
    bool IsValid() const { return m_valid; }
    const Decimal7 &GetDecimal() const { return m_decimal; }
    const std::string &Text() const { return m_text; }

    // Wire bytes: the type letter and the value bytes. None for an invalid
    // value, an unknown type or a text of 65 534 bytes or more.
    std::optional<std::vector<uint8_t>> Serialize() const;

private:
    bool setDecimalText(const std::string &text, DecimalMode mode, char type);

    uint8_t m_byte = 0;
    uint16_t m_word = 0;
    uint32_t m_long = 0;
    std::string m_text;
    Decimal7 m_decimal{};
    uint32_t m_type = 0;
    bool m_valid = false;
};

} // namespace travek_cash

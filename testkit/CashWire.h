#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A cash-register frame codec of the test kit, written on its own from the
// frame layout so that the library's codec is never checked only against
// itself. TEST ONLY.
namespace testkit::cash {

enum class Direction { HostToDevice, DeviceToHost };

struct Field
{
    uint8_t type = 0;            // 'B', 'V', 'L', 'K', 'N', 'Q' or 'S'
    std::vector<uint8_t> value;  // the value bytes as on the wire, unscrambled

    static Field B(uint8_t v);
    static Field V(uint16_t v);
    static Field L(uint32_t v);
    // Signed value in hundredths (K) or whole (N), as 12 packed BCD digits.
    static Field K(int64_t hundredths);
    static Field N(int64_t value);
    static Field Q(uint8_t decimals, int64_t digits);
    static Field S(const std::string &text);
    // Raw bytes after the type letter, for hostile input.
    static Field Raw(uint8_t type, std::vector<uint8_t> bytes);

    uint32_t asInt() const;       // B, V, L little-endian
    std::string asText() const;   // S without its 0x00
    bool operator==(const Field &o) const { return type == o.type && value == o.value; }
};

struct WireFrame
{
    uint16_t flags = 0;
    uint32_t token = 0;
    uint16_t code = 0;           // command of a request, code word of a reply
    std::vector<Field> fields;
};

struct Key
{
    uint16_t method = 0;
    std::vector<uint8_t> bytes;
};

uint16_t crc16Xmodem(const uint8_t *data, size_t n);

// The frame bytes. Scrambles when the frame's flags have bit 0 and the key is usable.
// crcXor != 0 sends a wrong CRC on purpose.
std::vector<uint8_t> encode(const WireFrame &frame, Direction dir, const Key &key = Key(), uint16_t crcXor = 0);
inline std::vector<uint8_t> encode(const WireFrame &frame, Direction dir, uint16_t method,
                                   const std::vector<uint8_t> &key)
{
    return encode(frame, dir, Key{method, key});
}

struct Decoded
{
    WireFrame frame;
    bool crcOk = false;
    std::string error;           // empty when the frame read completely
};

// Reads one frame from DLE STX to DLE ETX.
Decoded decode(const std::vector<uint8_t> &bytes, Direction dir, const Key &key = Key());

// Key bytes of a hex key text, as a device announces it; empty for fewer than 2 characters.
std::vector<uint8_t> keyFromText(const std::string &text);

std::vector<uint8_t> fromHex(const std::string &hex);
std::string toHex(const std::vector<uint8_t> &bytes);

} // namespace testkit::cash

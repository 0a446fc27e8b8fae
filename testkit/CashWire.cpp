/*
 * Turns a WireFrame into the bytes on the line and back. encode() serialises the fields, scrambles
 * them together with the code word, puts the plain header in front, appends the CRC, doubles each
 * 0x10 and adds the delimiters; decode() undoes these steps in reverse. Both use the same Cycler
 * and must walk the key in the same order, which depends on the direction of the frame. The
 * remaining functions convert hex text and keys.
 */
#include "CashWire.h"

#include <cstdio>

namespace testkit::cash {

namespace {

// Packs 12 decimal digits into 6 bytes, highest digits first. A negative value is stored as its
// complement to 10^12: 1234 gives 00 00 00 00 12 34, and -1 gives 99 99 99 99 99 99. Digits above
// the twelfth are dropped.
std::vector<uint8_t> bcd12(int64_t v)
{
    const int64_t mod = 1000000000000LL;
    uint64_t u = static_cast<uint64_t>(v < 0 ? v + mod : v);
    std::vector<uint8_t> out(6);
    for (int i = 5; i >= 0; --i) {
        const unsigned lo = static_cast<unsigned>(u % 10);
        u /= 10;
        const unsigned hi = static_cast<unsigned>(u % 10);
        u /= 10;
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

// The key ends at its first zero byte, so {5, 7, 0, 9} has a usable length of 2. A length of 0,
// which an unknown method also gives, makes the callers switch scrambling off.
size_t usableKeyLength(const Key &key)
{
    if (key.method != 1 && key.method != 2)
        return 0;
    size_t n = 0;
    while (n < key.bytes.size() && key.bytes[n] != 0)
        ++n;
    return n;
}

// Applies the repeating key byte by byte and remembers its position between calls, so the order of
// the calls is part of the format. It refers to the caller's key, which must outlive it, and `on`
// must be false when len is 0, because the position is taken modulo len.
struct Cycler
{
    const Key &key;
    size_t len;
    bool on;
    size_t pos = 0;
    uint8_t apply(uint8_t b, bool forward)
    {
        if (!on)
            return b;
        const uint8_t k = key.bytes[pos];
        pos = (pos + 1) % len;
        // XOR undoes itself, so the direction matters just for the additive method, which wraps at
        // 256: 250 with key byte 10 becomes 4, and 4 goes back to 250.
        if (key.method == 1)
            return b ^ k;
        return forward ? static_cast<uint8_t>(b + k) : static_cast<uint8_t>(b - k);
    }
};

} // namespace

Field Field::B(uint8_t v) { return {'B', {v}}; }
Field Field::V(uint16_t v) { return {'V', {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}}; }
Field Field::L(uint32_t v)
{
    return {'L', {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)}};
}
Field Field::K(int64_t hundredths) { return {'K', bcd12(hundredths)}; }
Field Field::N(int64_t value) { return {'N', bcd12(value)}; }
// One byte of decimals followed by six BCD bytes, which makes the 7 value bytes decode() expects
// for this type.
Field Field::Q(uint8_t decimals, int64_t digits)
{
    Field f{'Q', {decimals}};
    const auto d = bcd12(digits);
    f.value.insert(f.value.end(), d.begin(), d.end());
    return f;
}
// The closing zero marks the end of the field, so a zero inside the text would make decode() end
// the field there.
Field Field::S(const std::string &text)
{
    Field f{'S', std::vector<uint8_t>(text.begin(), text.end())};
    f.value.push_back(0);
    return f;
}
Field Field::Raw(uint8_t type, std::vector<uint8_t> bytes) { return {type, std::move(bytes)}; }

// Bytes missing from a short value count as zero, and those after the fourth are ignored.
uint32_t Field::asInt() const
{
    uint32_t v = 0;
    for (size_t i = 0; i < value.size() && i < 4; ++i)
        v |= static_cast<uint32_t>(value[i]) << (8 * i);
    return v;
}

std::string Field::asText() const
{
    std::string s(value.begin(), value.end());
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Starts from 0 and shifts the highest bit out first with polynomial 0x1021. The text "123456789"
// gives 0x31C3.
uint16_t crc16Xmodem(const uint8_t *data, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

std::vector<uint8_t> encode(const WireFrame &frame, Direction dir, const Key &key, uint16_t crcXor)
{
    const size_t len = usableKeyLength(key);
    Cycler cyc{key, len, (frame.flags & 1) && len > 0};
    std::vector<uint8_t> fields;
    for (const Field &f : frame.fields) {
        fields.push_back(f.type);
        fields.insert(fields.end(), f.value.begin(), f.value.end());
    }
    uint8_t code[2] = {static_cast<uint8_t>(frame.code & 0xFF), static_cast<uint8_t>(frame.code >> 8)};
    // The key position runs on from one part to the next. A device frame scrambles the code first;
    // a host frame does the fields first, so with a 2-byte key and 3 field bytes its code starts
    // at key position 1.
    if (dir == Direction::DeviceToHost) {
        code[0] = cyc.apply(code[0], true);
        code[1] = cyc.apply(code[1], true);
        for (auto &b : fields)
            b = cyc.apply(b, true);
    } else {
        for (auto &b : fields)
            b = cyc.apply(b, true);
        code[0] = cyc.apply(code[0], true);
        code[1] = cyc.apply(code[1], true);
    }
    std::vector<uint8_t> body;
    auto put16 = [&](uint16_t v) {
        body.push_back(static_cast<uint8_t>(v & 0xFF));
        body.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(frame.flags);
    put16(static_cast<uint16_t>(frame.token & 0xFFFF));
    put16(static_cast<uint16_t>(frame.token >> 16));
    // Taken before the stuffing below, so doubled 0x10 bytes are not counted.
    put16(static_cast<uint16_t>(fields.size() + 16));
    put16(static_cast<uint16_t>(frame.fields.size()));
    body.push_back(code[0]);
    body.push_back(code[1]);
    body.insert(body.end(), fields.begin(), fields.end());
    // Covers the header and the scrambled bytes, before stuffing. A non-zero crcXor always makes
    // it wrong.
    put16(static_cast<uint16_t>(crc16Xmodem(body.data(), body.size()) ^ crcXor));
    std::vector<uint8_t> out{0x10, 0x02};
    for (uint8_t b : body) {
        out.push_back(b);
        // Applies to the CRC bytes too, so that 0x10 0x03 can be told from data that contains
        // 0x10.
        if (b == 0x10)
            out.push_back(0x10);
    }
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

Decoded decode(const std::vector<uint8_t> &bytes, Direction dir, const Key &key)
{
    Decoded d;
    if (bytes.size() < 4 || bytes[0] != 0x10 || bytes[1] != 0x02 || bytes[bytes.size() - 2] != 0x10
        || bytes.back() != 0x03) {
        d.error = "no frame delimiters";
        return d;
    }
    std::vector<uint8_t> body;
    for (size_t i = 2; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x10) {
            // Inside the frame a 0x10 must be followed by another one, and that second one must
            // not belong to the closing delimiter.
            if (i + 3 >= bytes.size() || bytes[i + 1] != 0x10) {
                d.error = "bad stuffing";
                return d;
            }
            ++i;
        }
        body.push_back(bytes[i]);
    }
    // 12 header bytes and 2 CRC bytes are the least a frame without fields can have.
    if (body.size() < 14) {
        d.error = "short";
        return d;
    }
    const uint16_t crc = static_cast<uint16_t>(body[body.size() - 2] | (body.back() << 8));
    // A wrong CRC is recorded but does not stop the decoding, so the caller has to check crcOk as
    // well as error.
    d.crcOk = crc16Xmodem(body.data(), body.size() - 2) == crc;
    size_t p = 0;
    auto get16 = [&]() {
        const uint16_t v = static_cast<uint16_t>(body[p] | (body[p + 1] << 8));
        p += 2;
        return v;
    };
    d.frame.flags = get16();
    d.frame.token = get16();
    d.frame.token |= static_cast<uint32_t>(get16()) << 16;
    // Skips the length word; the size of the received body is used instead.
    get16();
    const uint16_t count = get16();
    const size_t len = usableKeyLength(key);
    Cycler cyc{key, len, (d.frame.flags & 1) && len > 0};
    const size_t end = body.size() - 2;
    std::vector<uint8_t> code(body.begin() + 10, body.begin() + 12);
    std::vector<uint8_t> fields(body.begin() + 12, body.begin() + static_cast<long>(end));
    // Same order as in encode(), or the key position would not match the bytes.
    if (dir == Direction::DeviceToHost) {
        code[0] = cyc.apply(code[0], false);
        code[1] = cyc.apply(code[1], false);
        for (auto &b : fields)
            b = cyc.apply(b, false);
    } else {
        for (auto &b : fields)
            b = cyc.apply(b, false);
        code[0] = cyc.apply(code[0], false);
        code[1] = cyc.apply(code[1], false);
    }
    d.frame.code = static_cast<uint16_t>(code[0] | (code[1] << 8));
    size_t q = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (q >= fields.size()) {
            d.error = "fields run past the frame";
            return d;
        }
        Field f;
        f.type = fields[q++];
        size_t n = 0;
        switch (f.type) {
        case 'B': n = 1; break;
        case 'V': n = 2; break;
        case 'L': n = 4; break;
        case 'K': case 'N': n = 6; break;
        case 'Q': n = 7; break;
        case 'S': {
            size_t z = q;
            while (z < fields.size() && fields[z] != 0)
                ++z;
            if (z >= fields.size()) {
                d.error = "unterminated text";
                return d;
            }
            // Includes the closing zero: "AB" takes 3 bytes.
            n = z - q + 1;
            break;
        }
        default:
            d.error = "unknown field type";
            return d;
        }
        if (q + n > fields.size()) {
            d.error = "field runs past the frame";
            return d;
        }
        f.value.assign(fields.begin() + static_cast<long>(q), fields.begin() + static_cast<long>(q + n));
        q += n;
        d.frame.fields.push_back(std::move(f));
    }
    // The fields read so far stay in the frame when an error is set, here as in the cases above.
    if (q != fields.size())
        d.error = "bytes after the fields";
    return d;
}

std::vector<uint8_t> keyFromText(const std::string &text)
{
    std::vector<uint8_t> key;
    if (text.size() < 2)
        return key;
    auto nib = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        // Maps 'A' (65) to 10 and 'F' (70) to 15. Other characters are not rejected; the caller
        // keeps their low four bits, so 'G' counts as 0. An odd last character is dropped: "1a2"
        // gives 1A.
        return static_cast<unsigned>(static_cast<unsigned char>(c) - 55) & 0xFF;
    };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        key.push_back(static_cast<uint8_t>(((nib(text[i]) & 0xF) << 4) | (nib(text[i + 1]) & 0xF)));
    return key;
}

std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    unsigned v = 0;
    int n = 0;
    for (char c : hex) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        // Separators are skipped even inside a pair, so "1 0" gives 10. A single digit left at the
        // end is dropped.
        if (d < 0)
            continue;
        v = v * 16 + static_cast<unsigned>(d);
        if (++n == 2) {
            out.push_back(static_cast<uint8_t>(v));
            v = 0;
            n = 0;
        }
    }
    return out;
}

std::string toHex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

} // namespace testkit::cash

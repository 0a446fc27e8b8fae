/*
 * Converts requests to wire frames and received bytes back to replies. Between DLE STX and DLE ETX
 * lie flags, token, length, count, command, fields and CRC, with every 0x10 doubled so that data
 * cannot look like a marker. Received bytes go through ExtractFrame, which keeps its scan state
 * between calls, and then ParseFrame, which undoes stuffing and scrambling and checks the CRC. The
 * CRC covers the scrambled but unstuffed bytes in both directions.
 */
#include "CashFrame.h"

#include "POS_Request.h"

#include <string>

namespace travek_cash {

// From crc 0, the byte 0x01 gives 0x0001, then 0x1001 after the shift by 12 and 0x1021 after the
// shift by 5, which is the XMODEM polynomial.
uint16_t CrcUpdate(uint16_t crc, uint8_t byte)
{
    crc = static_cast<uint16_t>((crc >> 8) | (crc << 8));
    crc ^= byte;
    crc ^= static_cast<uint16_t>((crc & 0xFF) >> 4);
    crc ^= static_cast<uint16_t>(crc << 12);
    crc ^= static_cast<uint16_t>((crc & 0xFF) << 5);
    return crc;
}

uint16_t FrameCrc(uint16_t initial, const uint8_t *bytes, size_t rawLength)
{
    uint16_t crc = initial;
    for (size_t i = 0; i < rawLength; ++i) {
        // The raw bytes 10 10 05 count as 10 05. A DLE in the last place has no partner and is
        // counted itself.
        if (bytes[i] == DLE && i + 1 < rawLength)
            ++i;
        crc = CrcUpdate(crc, bytes[i]);
    }
    return crc;
}

std::optional<std::vector<uint8_t>> DecodeHexKey(const std::string &text)
{
    if (text.size() < 2)
        return std::nullopt;
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<uint8_t>(c - 'a' + 10);
        // Upper-case digits end up here: 'A' is 65, and 65 - 55 = 10.
        return static_cast<uint8_t>(static_cast<unsigned char>(c) - 55);
    };
    std::vector<uint8_t> key;
    // An unpaired last character is dropped, so "A55" gives the single byte A5.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        key.push_back(static_cast<uint8_t>((nibble(text[i]) << 4) | (nibble(text[i + 1]) & 0x0F)));
    return key;
}

namespace {

// Scrambles or unscrambles bytes with a key position that runs across a frame.
class Scrambler
{
public:
    Scrambler(const Scrambling &s, bool active) : m_method(s.method), m_key(s.key)
    {
        // The key ends at its first zero byte. A length of 0 switches the scrambler off, which
        // also keeps the modulo in scramble() and unscramble() from dividing by zero.
        while (m_keyLength < m_key.size() && m_key[m_keyLength] != 0)
            ++m_keyLength;
        m_active = active && m_keyLength > 0 && (m_method == 1 || m_method == 2);
    }
    uint8_t scramble(uint8_t b)
    {
        if (!m_active)
            return b;
        const uint8_t k = m_key[m_pos];
        m_pos = (m_pos + 1) % m_keyLength;
        // Method 2 adds modulo 256: 0xF0 with key byte 0x20 becomes 0x10, and unscramble()
        // subtracts 0x20 to get 0xF0 back.
        return m_method == 1 ? static_cast<uint8_t>(b ^ k) : static_cast<uint8_t>(b + k);
    }
    uint8_t unscramble(uint8_t b)
    {
        if (!m_active)
            return b;
        const uint8_t k = m_key[m_pos];
        m_pos = (m_pos + 1) % m_keyLength;
        return m_method == 1 ? static_cast<uint8_t>(b ^ k) : static_cast<uint8_t>(b - k);
    }

private:
    uint16_t m_method;
    // A reference, so the Scrambling passed to the constructor must outlive this object.
    const std::vector<uint8_t> &m_key;
    size_t m_keyLength = 0;
    size_t m_pos = 0;
    bool m_active = false;
};

// For data and CRC bytes. The DLE of the STX and ETX markers is pushed directly, because doubling
// it would turn the marker into data.
void putStuffed(std::vector<uint8_t> &out, uint8_t b)
{
    out.push_back(b);
    if (b == DLE)
        out.push_back(DLE);
}

// Reads the bytes of a frame with the stuffing rule, never past its end.
class FrameReader
{
public:
    FrameReader(const uint8_t *p, size_t end, size_t pos) : m_p(p), m_end(end), m_pos(pos) {}
    // False means that the data ended, also when a DLE is the last byte and its partner is
    // missing.
    bool next(uint8_t &b)
    {
        if (m_pos >= m_end)
            return false;
        if (m_p[m_pos] == DLE) {
            ++m_pos;
            if (m_pos >= m_end)
                return false;
        }
        b = m_p[m_pos++];
        return true;
    }
    size_t pos() const { return m_pos; }

private:
    const uint8_t *m_p;
    size_t m_end;
    size_t m_pos;
};

} // namespace

std::vector<uint8_t> BuildFrame(POS_Request &request, const Scrambling &scrambling)
{
    // The key position runs over the fields first and reaches the command word last, so the
    // scrambled command depends on how many field bytes precede it. Reordering these steps changes
    // the frame.
    Scrambler scr(scrambling, true);
    std::vector<uint8_t> fields;
    size_t fieldBytes = 0;
    for (const POS_Value &v : request.params) {
        const auto bytes = v.Serialize();
        if (!bytes)
            return {};
        fieldBytes += bytes->size();
        if (fieldBytes > kMaxFieldBytes)
            return {};
        for (uint8_t b : *bytes)
            fields.push_back(scr.scramble(b));
    }
    // Must happen before the flags are emitted below. They travel in clear, and ParseFrame looks
    // at this bit to decide whether to unscramble.
    if (scrambling.method != 0)
        request.flags |= 0x0001;

    std::vector<uint8_t> out;
    // Worst case is every byte doubled: twice the fields, 4 marker bytes and 2 x 14 header and CRC
    // bytes, so 32 beyond the fields.
    out.reserve(fields.size() * 2 + 40);
    out.push_back(DLE);
    out.push_back(STX);
    uint16_t crc = 0;
    auto emit = [&](uint8_t b) {
        crc = CrcUpdate(crc, b);
        putStuffed(out, b);
    };
    // At most 65519 + 16 = 65535, which just fits; the limit checked above prevents a wrapped
    // length.
    const uint16_t length = static_cast<uint16_t>(fieldBytes + 16);
    const uint16_t count = static_cast<uint16_t>(request.params.size());
    emit(static_cast<uint8_t>(request.flags));
    emit(static_cast<uint8_t>(request.flags >> 8));
    for (int i = 0; i < 4; ++i)
        emit(static_cast<uint8_t>(request.token >> (8 * i)));
    emit(static_cast<uint8_t>(length));
    emit(static_cast<uint8_t>(length >> 8));
    emit(static_cast<uint8_t>(count));
    emit(static_cast<uint8_t>(count >> 8));
    emit(scr.scramble(static_cast<uint8_t>(request.command)));
    emit(scr.scramble(static_cast<uint8_t>(request.command >> 8)));
    for (uint8_t b : fields)
        emit(b);
    const uint16_t finalCrc = crc;
    putStuffed(out, static_cast<uint8_t>(finalCrc));
    putStuffed(out, static_cast<uint8_t>(finalCrc >> 8));
    out.push_back(DLE);
    out.push_back(ETX);
    return out;
}

int ParseFrame(POS_Request &reply, const uint8_t *frame, size_t length, const Scrambling &scrambling)
{
    if (length < 16)
        return PARSE_SHORT;
    if (frame[0] != DLE || frame[1] != STX)
        return PARSE_BAD;
    // The trailing DLE ETX is never data.
    const size_t end = (frame[length - 2] == DLE && frame[length - 1] == ETX) ? length - 2 : length;
    FrameReader rd(frame, end, 2);
    uint8_t b0 = 0, b1 = 0;
    auto word = [&](uint16_t &w) {
        if (!rd.next(b0) || !rd.next(b1))
            return false;
        w = static_cast<uint16_t>(b0 | (b1 << 8));
        return true;
    };
    uint16_t flags = 0, lengthWord = 0, count = 0;
    if (!word(flags))
        return PARSE_BAD;
    reply.flags = flags;
    Scrambler scr(scrambling, (flags & 0x0001) != 0);
    uint32_t token = 0;
    for (int i = 0; i < 4; ++i) {
        if (!rd.next(b0))
            return PARSE_BAD;
        token |= static_cast<uint32_t>(b0) << (8 * i);
    }
    // Stored before the CRC is checked, because ProcessFrame uses the token of a PARSE_CRC reply
    // to find the request to send again.
    reply.token = token;
    if (!word(lengthWord) || !word(count))
        return PARSE_BAD;
    if (!rd.next(b0) || !rd.next(b1))
        return PARSE_BAD;
    // Scrambling starts at the command word. Flags, token, length and count are read as they are
    // and do not advance the key.
    b0 = scr.unscramble(b0);
    b1 = scr.unscramble(b1);
    reply.command = static_cast<uint16_t>(b0 | (b1 << 8));

    // Every byte from here on, type letters and text terminators included, must pass through this
    // helper, or the key position shifts for the rest of the frame.
    auto readN = [&](uint8_t *dst, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (!rd.next(dst[i]))
                return false;
            dst[i] = scr.unscramble(dst[i]);
        }
        return true;
    };
    for (uint16_t f = 0; f < count; ++f) {
        uint8_t type = 0;
        if (!readN(&type, 1))
            return PARSE_BAD;
        POS_Value value;
        uint8_t buf[7] = {};
        switch (type) {
        case 'B':
            if (!readN(buf, 1))
                return PARSE_BAD;
            value.SetByte(buf[0]);
            break;
        case 'V':
            if (!readN(buf, 2))
                return PARSE_BAD;
            value.SetWord(static_cast<uint16_t>(buf[0] | (buf[1] << 8)));
            break;
        case 'L':
            if (!readN(buf, 4))
                return PARSE_BAD;
            value.SetLong(static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8)
                          | (static_cast<uint32_t>(buf[2]) << 16) | (static_cast<uint32_t>(buf[3]) << 24));
            break;
        case 'K':
        case 'N': {
            if (!readN(buf, 6))
                return PARSE_BAD;
            Decimal7 dec{};
            // K and N carry six bytes on the wire, so the first slot is filled here; Q sends all
            // seven.
            dec[0] = 0xFF;
            for (size_t i = 0; i < 6; ++i)
                dec[i + 1] = buf[i];
            value.SetDecimal(dec, static_cast<char>(type));
            break;
        }
        case 'Q': {
            if (!readN(buf, 7))
                return PARSE_BAD;
            Decimal7 dec{};
            for (size_t i = 0; i < 7; ++i)
                dec[i] = buf[i];
            value.SetDecimal(dec, 'Q');
            break;
        }
        case 'S': {
            std::string text;
            const size_t textStart = rd.pos();
            for (;;) {
                uint8_t c = 0;
                if (!readN(&c, 1))
                    return PARSE_BAD;
                // Measured in raw bytes, so stuffing bytes and the terminator count as well.
                if (rd.pos() - textStart > kMaxRawText)
                    return PARSE_BAD;
                if (c == 0)
                    break;
                text += static_cast<char>(c);
            }
            value.SetText(text);
            break;
        }
        default:
            // The length of an unknown type is unknown too, so nothing after it could be located.
            return PARSE_BAD;
        }
        reply.replies.push_back(std::move(value));
    }
    // Taken before the CRC word is read: the sum runs from behind DLE STX up to this point, over
    // the raw stuffed bytes.
    const size_t crcPos = rd.pos();
    uint16_t received = 0;
    if (!word(received))
        return PARSE_BAD;
    const uint16_t computed = FrameCrc(0, frame + 2, crcPos - 2);
    return computed == received ? PARSE_OK : PARSE_CRC;
}

// Each DLE toggles scan.dle, so 10 10 03 is data while 10 03 is an end. The flag and the position
// survive the call, so a DLE that ends one chunk still pairs with the STX that begins the next.
CutResult ExtractFrame(std::vector<uint8_t> &buf, travek_proto::ScanState &scan)
{
    CutResult result;
    long end = -1;
    size_t i = scan.pos;
    for (; i < buf.size(); ++i) {
        const uint8_t b = buf[i];
        if (b == DLE) {
            scan.dle = !scan.dle;
            continue;
        }
        if (scan.dle) {
            // A second DLE STX moves the start forward and gives up the unfinished frame before
            // it; DLE CAN drops the start altogether.
            if (b == STX)
                scan.start = static_cast<long>(i) - 1;
            else if (b == CAN)
                scan.start = -1;
            else if (b == ETX) {
                end = static_cast<long>(i);
                scan.dle = false;
                break;
            }
        }
        scan.dle = false;
    }
    scan.pos = end >= 0 ? static_cast<size_t>(end) + 1 : buf.size();

    if (scan.start >= 0) {
        const size_t start = static_cast<size_t>(scan.start);
        result.dropped = start;
        if (end >= 0) {
            // Only the first complete frame is taken; bytes after it stay for the next call, which
            // scans them from position 0.
            result.frame.emplace(buf.begin() + static_cast<long>(start), buf.begin() + end + 1);
            buf.erase(buf.begin(), buf.begin() + end + 1);
            scan.Reset();
            result.changed = true;
            return result;
        }
        if (start > 0) {
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(start));
            // Positions shift with the erased bytes: start 5 and position 12 become 0 and 7.
            scan.pos -= start;
            scan.start = 0;
            result.changed = true;
        }
        // A start that never ends must not hold memory without limit.
        if (buf.size() > kMaxPendingFrame) {
            result.dropped += buf.size();
            buf.clear();
            scan.Reset();
            result.changed = true;
        }
        return result;
    }
    if (buf.size() > kMaxNoise) {
        result.dropped = buf.size();
        buf.clear();
        scan.Reset();
        result.changed = true;
    } else if (end >= 0) {
        // An end without a start: what lies up to it is removed, and changed tells the caller to
        // scan the remaining bytes too.
        buf.erase(buf.begin(), buf.begin() + end + 1);
        scan.Reset();
        result.changed = true;
    }
    return result;
}

CutResult ExtractFrame(travek_proto::ReceiveBuffer &buffer)
{
    return buffer.Locked(
        [](std::vector<uint8_t> &bytes, travek_proto::ScanState &scan) { return ExtractFrame(bytes, scan); });
}

void AppendBytes(travek_proto::ReceiveBuffer &buffer, const uint8_t *bytes, size_t count)
{
    buffer.Append(bytes, count);
}

std::optional<std::string> ExtractLine(travek_proto::ReceiveBuffer &buffer)
{
    return buffer.ExtractLine();
}

} // namespace travek_cash

/*
 * Builds, cuts out and parses the printer's text frames: STX, tab-separated fields, a '#' checksum
 * field and ETX. BuildTextFrame writes a command with its token and parameters. For input,
 * CutTextFrame takes the next frame off the received bytes, keeping its search position between
 * calls, and ReadTextFrame verifies the checksum and sorts the fields into a reply. Both
 * directions compute TextCrc from the byte after STX up to the '#'.
 */
#include "PrinterFrame.h"

#include "PrinterNumbers.h"

#include <array>
#include <cstring>

namespace travek_printer {

namespace {

// CRC-16 with polynomial 0x1021, high bit first. Entry 1 starts as 0x0100, reaches 0x8000 after
// seven shifts and ends as 0x1021.
constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

// A decimal number as the printer writes it, kept to 16 bits: an optional
// sign, then digits up to the first other character.
uint16_t decimal16(const char *p, const char *end)
{
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // Wraps modulo 65536: "65537" gives 1 and "-1" gives 65535. No digits give 0.
    uint16_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        v = static_cast<uint16_t>(v * 10 + (*p - '0'));
    return negative ? static_cast<uint16_t>(0 - v) : v;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendToken(std::vector<uint8_t> &out, uint16_t token)
{
    char digits[8];
    // Only the last four decimal digits are sent: 12345 becomes @2345 and 7 becomes @0007.
    const unsigned t = token % 10000u;
    digits[0] = static_cast<char>('0' + t / 1000);
    digits[1] = static_cast<char>('0' + t / 100 % 10);
    digits[2] = static_cast<char>('0' + t / 10 % 10);
    digits[3] = static_cast<char>('0' + t % 10);
    out.push_back('@');
    out.insert(out.end(), digits, digits + 4);
}

} // namespace

uint16_t TextCrc(const uint8_t *data, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::vector<uint8_t> BuildTextFrame(const std::string &command, uint16_t token, const TextValues &params)
{
    // STX, the tab and five-byte token field, the closing tab, the five-byte checksum field and
    // ETX; each parameter adds a tab of its own.
    size_t size = 1 + command.size() + 6 + 1 + 5 + 1;
    for (const auto &p : params)
        size += 1 + p.first.size() + p.second.size();
    std::vector<uint8_t> out;
    out.reserve(size);
    out.push_back(TEXT_STX);
    out.insert(out.end(), command.begin(), command.end());
    out.push_back(TEXT_TAB);
    appendToken(out, token);
    for (const auto &p : params) {
        out.push_back(TEXT_TAB);
        out.insert(out.end(), p.first.begin(), p.first.end());
        out.insert(out.end(), p.second.begin(), p.second.end());
    }
    out.push_back(TEXT_TAB);
    // Leaves out STX but includes the closing tab, the same range ReadTextFrame checks.
    const uint16_t crc = TextCrc(out.data() + 1, out.size() - 1);
    static const char hex[] = "0123456789ABCDEF";
    out.push_back('#');
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(static_cast<uint8_t>(hex[(crc >> shift) & 0xF]));
    out.push_back(TEXT_ETX);
    return out;
}

int ReadTextFrame(const uint8_t *frame, size_t length, TextReply &out)
{
    // This also keeps length - 2 below from wrapping around.
    if (length < 9)
        return TEXT_READ_SHORT;
    // The content lies between STX and ETX and ends at its first zero byte.
    const char *content = reinterpret_cast<const char *>(frame + 1);
    const size_t limit = length - 2;
    const void *zero = std::memchr(content, 0, limit);
    const size_t size = zero ? static_cast<size_t>(static_cast<const char *>(zero) - content) : limit;

    // Without a '#' the whole content is covered and compared with 0.
    size_t covered = size;
    uint16_t stated = 0;
    // Searches from the end, so a '#' inside an earlier value is not taken for the checksum field.
    for (size_t i = size; i-- > 1;) {
        if (content[i] != '#')
            continue;
        covered = i;
        for (size_t k = i + 1; k < size && k <= i + 4; ++k) {
            const int v = hexValue(content[k]);
            if (v < 0)
                break;
            stated = static_cast<uint16_t>(stated * 16 + v);
        }
        break;
    }
    if (TextCrc(reinterpret_cast<const uint8_t *>(content), covered) != stated)
        return TEXT_READ_CRC;

    // Filled apart from out, which therefore stays unchanged when a field error returns early.
    TextReply reply;
    bool haveCommand = false;
    const char *end = content + size;
    for (const char *p = content; p < end;) {
        const char *tab = static_cast<const char *>(std::memchr(p, TEXT_TAB, static_cast<size_t>(end - p)));
        const char *fieldEnd = tab ? tab : end;
        const size_t n = static_cast<size_t>(fieldEnd - p);
        if (n > 0) {
            if (*p == '@') {
                reply.token = decimal16(p + 1, fieldEnd);
            } else if (*p == '?') {
                reply.error = decimal16(p + 1, fieldEnd);
            } else if (*p == '#') {
                // the checksum
            } else if (!haveCommand) {
                reply.command.assign(p, n);
                haveCommand = true;
            } else if (n < 2) {
                return TEXT_READ_FIELD;
            } else {
                // The first two bytes are the name: "cmsale" gives "cm" with the value "sale".
                reply.values.emplace_back(std::string(p, 2), std::string(p + 2, n - 2));
            }
        }
        p = fieldEnd + 1;
    }
    // A reply "sprn" with "?7" becomes "ERR", with "cm" = "sprn" put first and "!error" =
    // POS_PRINTER_ERROR_BASE + 7 last. A reply already named "ERR" gets no "cm" and uses the other
    // base.
    if (reply.error > 0) {
        if (reply.command != "ERR") {
            reply.values.emplace(reply.values.begin(), "cm", reply.command);
            reply.command = "ERR";
            reply.values.emplace_back("!error", std::to_string(POS_PRINTER_ERROR_BASE + reply.error));
        } else {
            reply.values.emplace_back("!error", std::to_string(POS_ERR_REPLY_BASE + reply.error));
        }
    }
    out = std::move(reply);
    return TEXT_READ_OK;
}

TextCut CutTextFrame(std::vector<uint8_t> &bytes, travek_proto::ScanState &scan)
{
    TextCut cut;
    const size_t size = bytes.size();
    // A position beyond the end no longer fits these bytes, so the search starts over.
    if (scan.pos > size)
        scan.Reset();
    const uint8_t *data = bytes.data();
    const size_t from = scan.pos;
    const void *etxAt = from < size ? std::memchr(data + from, TEXT_ETX, size - from) : nullptr;
    const size_t stop = etxAt ? static_cast<size_t>(static_cast<const uint8_t *>(etxAt) - data) : size;
    if (stop > from) {
        // The last STX before ETX wins: STX, a, STX, b, ETX yields the frame STX, b, ETX and two
        // dropped bytes. If the new part has none, a start found by an earlier call stays.
        const void *stxAt = memrchr(data + from, TEXT_STX, stop - from);
        if (stxAt)
            scan.start = static_cast<long>(static_cast<const uint8_t *>(stxAt) - data);
    }
    if (etxAt) {
        if (scan.start < 0) {
            cut.dropped = stop + 1;
        } else {
            const size_t start = static_cast<size_t>(scan.start);
            cut.dropped = start;
            cut.frame.emplace(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(stop) + 1);
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(stop) + 1);
        scan.Reset();
        // Set even when no frame came out, since the bytes after this ETX may hold one.
        cut.again = true;
        return cut;
    }
    scan.pos = size;
    // Bytes ahead of an unfinished frame go now, and the position moves with them: with STX at 4
    // in 10 bytes, 6 remain and pos becomes 6.
    if (scan.start > 0) {
        const size_t start = static_cast<size_t>(scan.start);
        cut.dropped = start;
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(start));
        scan.pos -= start;
        scan.start = 0;
    }
    // Input without ETX has to stay bounded, so past the limit for its case all of it is dropped.
    const bool held = scan.start >= 0;
    if ((held && bytes.size() > kMaxTextFrame) || (!held && bytes.size() > kMaxHeldWithoutStx)) {
        cut.dropped += bytes.size();
        bytes.clear();
        scan.Reset();
    }
    return cut;
}

TextCut ExtractTextFrame(travek_proto::ReceiveBuffer &buffer)
{
    return buffer.Locked([](std::vector<uint8_t> &bytes, travek_proto::ScanState &scan) {
        return CutTextFrame(bytes, scan);
    });
}

} // namespace travek_printer

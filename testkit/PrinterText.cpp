/*
 * Writes and reads one printer frame with strict checks. encode() builds the text the CRC covers,
 * from the command to the TAB before "#", and wraps it in STX and ETX. decode() works in stages:
 * delimiters, stray control bytes, checksum field, then the parts between TABs. The first stage
 * that fails sets error and ends the reading, while a wrong CRC only leaves crcOk false, so a
 * caller has to look at both.
 */
#include "PrinterText.h"

#include "CashWire.h"

#include <cstdio>

namespace testkit::printer {

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;

// Takes both cases, so decode() reads lower-case checksums although encode() writes upper-case
// ones.
bool hexDigit(char c, unsigned &v)
{
    if (c >= '0' && c <= '9')
        v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
        v = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        v = static_cast<unsigned>(c - 'A' + 10);
    else
        return false;
    return true;
}

bool decimal(const std::string &text, int &out)
{
    // At most nine digits keep v within an int (999999999); a sign or blank fails as a non-digit,
    // and out is set only on success.
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

std::vector<uint8_t> bytesOf(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> encode(const TextFrame &frame, uint16_t crcXor)
{
    std::string covered = frame.command;
    char buf[32];
    if (frame.token >= 0) {
        std::snprintf(buf, sizeof buf, "\t@%04d", frame.token);
        covered += buf;
    }
    if (frame.error != 0)
        covered += "\t?" + std::to_string(frame.error);
    for (const auto &f : frame.fields)
        covered += "\t" + f.first + f.second;
    // The closing TAB belongs to the covered bytes, so it has to be added before the CRC is
    // computed.
    covered += '\t';
    const uint16_t crc = static_cast<uint16_t>(
        testkit::cash::crc16Xmodem(reinterpret_cast<const uint8_t *>(covered.data()), covered.size()) ^ crcXor);
    std::snprintf(buf, sizeof buf, "#%04X", crc);
    std::vector<uint8_t> out;
    out.reserve(covered.size() + 8);
    out.push_back(STX);
    out.insert(out.end(), covered.begin(), covered.end());
    out.insert(out.end(), buf, buf + 5);
    out.push_back(ETX);
    return out;
}

DecodedText decode(const std::vector<uint8_t> &frame)
{
    DecodedText d;
    if (frame.size() < 2 || frame.front() != STX || frame.back() != ETX) {
        d.error = "not framed by STX and ETX";
        return d;
    }
    const std::string content(frame.begin() + 1, frame.end() - 1);
    if (content.find('\0') != std::string::npos || content.find(char(STX)) != std::string::npos
        || content.find(char(ETX)) != std::string::npos) {
        d.error = "control byte inside the frame";
        return d;
    }
    const auto hash = content.rfind("\t#");
    // The content must end in a TAB, "#" and four characters: in "sdev\t@0012\t#ABCD" hash is 10
    // and the size 16.
    if (hash == std::string::npos || content.size() != hash + 6) {
        d.error = "no checksum field at the end";
        return d;
    }
    unsigned crc = 0;
    for (size_t i = hash + 2; i < content.size(); ++i) {
        unsigned v = 0;
        if (!hexDigit(content[i], v)) {
            d.error = "checksum not hexadecimal";
            return d;
        }
        crc = crc * 16 + v;
    }
    const std::string covered = content.substr(0, hash + 1);
    d.crcOk = crc == testkit::cash::crc16Xmodem(reinterpret_cast<const uint8_t *>(covered.data()), covered.size());

    std::vector<std::string> parts;
    size_t from = 0;
    // The covered text ends with a TAB, so the last part is closed like the others and nothing is
    // left over.
    for (;;) {
        const auto tab = covered.find('\t', from);
        if (tab == std::string::npos)
            break;
        parts.push_back(covered.substr(from, tab - from));
        from = tab + 1;
    }
    if (parts.empty() || parts[0].empty()) {
        d.error = "no command";
        return d;
    }
    d.frame.command = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        // A token is taken once and only before the first field; a second "@0005" becomes a field
        // named "@0" with the value "005".
        if (!p.empty() && p[0] == '@' && d.frame.token < 0 && d.frame.fields.empty()) {
            if (!decimal(p.substr(1), d.frame.token)) {
                d.error = "bad token field";
                return d;
            }
        } else if (!p.empty() && p[0] == '?' && d.frame.error == 0 && d.frame.fields.empty()) {
            if (!decimal(p.substr(1), d.frame.error)) {
                d.error = "bad error field";
                return d;
            }
        } else if (p.size() < 2) {
            // Two TABs in a row give an empty part, which is refused here too.
            d.error = "field shorter than a name";
            return d;
        } else {
            d.frame.fields.emplace_back(p.substr(0, 2), p.substr(2));
        }
    }
    return d;
}

} // namespace testkit::printer

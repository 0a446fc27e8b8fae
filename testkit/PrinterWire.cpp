/*
 * Builds and reads printer frames. encode() joins the items with TABs, appends the CRC of the text
 * before "#" and adds the delimiters. decode() checks the delimiters, compares the CRC and then
 * sorts the parts by their first character, skipping empty ones. A wrong CRC leaves crcOk false
 * without setting error, and the fields are still read.
 */
#include "PrinterWire.h"

#include "CashWire.h"

#include <cstdio>

namespace testkit::printer {

std::vector<uint8_t> encode(const TextFrame &frame, uint16_t crcXor)
{
    std::string text = frame.command;
    if (frame.token >= 0) {
        char t[8];
        // The remainder keeps the token at four digits, so it fits the buffer: 12345 is sent as
        // "@2345".
        std::snprintf(t, sizeof t, "@%04d", frame.token % 10000);
        text += '\t';
        text += t;
    }
    if (frame.error > 0)
        text += "\t?" + std::to_string(frame.error);
    for (const auto &f : frame.fields)
        text += '\t' + f.first + f.second;
    text += '\t';
    const uint16_t crc = testkit::cash::crc16Xmodem(reinterpret_cast<const uint8_t *>(text.data()), text.size()) ^ crcXor;
    char c[8];
    std::snprintf(c, sizeof c, "#%04X", crc);
    text += c;
    std::vector<uint8_t> out;
    out.push_back(0x02);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0x03);
    return out;
}

DecodedText decode(const std::vector<uint8_t> &bytes)
{
    DecodedText d;
    if (bytes.size() < 2 || bytes.front() != 0x02 || bytes.back() != 0x03) {
        d.error = "no frame delimiters";
        return d;
    }
    std::string content(bytes.begin() + 1, bytes.end() - 1);
    const size_t hash = content.rfind('#');
    if (hash == std::string::npos || hash == 0) {
        d.error = "no checksum";
        return d;
    }
    const std::string crcText = content.substr(hash + 1, 4);
    char *end = nullptr;
    const unsigned long crc = std::strtoul(crcText.c_str(), &end, 16);
    // strtoul must consume all of crcText, so a non-hex character makes crcOk false. The CRC
    // covers the bytes before "#", the TAB included.
    d.crcOk = !crcText.empty() && end && *end == '\0'
        && crc == testkit::cash::crc16Xmodem(reinterpret_cast<const uint8_t *>(content.data()), hash);
    bool haveCommand = false;
    size_t at = 0;
    while (at <= content.size()) {
        // The last part has no TAB after it and runs to the end; at then becomes size + 1 and ends
        // the loop.
        size_t tab = content.find('\t', at);
        if (tab == std::string::npos)
            tab = content.size();
        const std::string part = content.substr(at, tab - at);
        at = tab + 1;
        if (part.empty())
            continue;
        if (part[0] == '@') {
            d.frame.token = std::atoi(part.c_str() + 1);
        } else if (part[0] == '?') {
            d.frame.error = std::atoi(part.c_str() + 1);
        } else if (part[0] == '#') {
            continue;
        } else if (!haveCommand) {
            d.frame.command = part;
            haveCommand = true;
        } else if (part.size() < 2) {
            d.error = "field without a name";
            return d;
        } else {
            d.frame.fields.emplace_back(part.substr(0, 2), part.substr(2));
        }
    }
    return d;
}

} // namespace testkit::printer

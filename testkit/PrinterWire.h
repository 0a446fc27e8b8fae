#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A printer text-frame codec of the test kit, written on its own from the
// frame layout so that the libraries' codecs are never checked only against
// themselves. TEST ONLY.
namespace testkit::printer {

struct TextFrame
{
    std::string command;                                     // "svc", "sdev", "ERR", "rpt", ...
    int token = -1;                                          // -1: no "@" field
    int error = 0;                                           // > 0: a "?n" field after the token
    std::vector<std::pair<std::string, std::string>> fields; // two-character name, value
};

// STX, the fields, "#" and the CRC as four upper-case hex digits, ETX.
// crcXor != 0 sends a wrong CRC on purpose.
std::vector<uint8_t> encode(const TextFrame &frame, uint16_t crcXor = 0);

struct DecodedText
{
    TextFrame frame;
    bool crcOk = false;
    std::string error; // empty when the frame read completely
};

// One frame, STX to ETX.
DecodedText decode(const std::vector<uint8_t> &frame);

} // namespace testkit::printer

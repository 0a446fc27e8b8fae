#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A printer text-frame codec of the test kit, written on its own from the
// frame layout so that the library's codec is never checked only against
// itself. It reads and writes the wire as it is: no pseudo values are added
// for error replies. TEST ONLY.
namespace testkit::printer {

struct TextFrame
{
    std::string command;
    int token = -1; // none when negative; written as "@%04d"
    int error = 0;  // none when 0; written as "?n" after the token
    std::vector<std::pair<std::string, std::string>> fields;
};

// STX, the command, the token, the error, the fields (name immediately
// followed by the value), "#" and the CRC in upper-case hex, ETX; every item
// after the command is preceded by a TAB. crcXor != 0 spoils the CRC on purpose.
std::vector<uint8_t> encode(const TextFrame &frame, uint16_t crcXor = 0);

struct DecodedText
{
    TextFrame frame;
    bool crcOk = false;
    std::string error; // empty when the frame read completely
};

// Reads one frame from STX to ETX.
DecodedText decode(const std::vector<uint8_t> &frame);

std::vector<uint8_t> bytesOf(const std::string &text);

} // namespace testkit::printer

#pragma once

#include "ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The printer's text frame: STX, the command, TAB, "@" and the token as four
// digits, then TAB and name + value per parameter, TAB, "#" and the CRC as
// four hex digits, ETX. Nothing is escaped. The CRC is CRC-16/XMODEM over the
// bytes from the command to the TAB before "#". Sizes are size_t throughout:
// the frame has no length field, so a large request is built and sent whole.
namespace travek_printer {

using TextValues = std::vector<std::pair<std::string, std::string>>;

constexpr uint8_t TEXT_STX = 0x02;
constexpr uint8_t TEXT_ETX = 0x03;
constexpr uint8_t TEXT_TAB = 0x09;

// A printer never sends a frame longer than this (STX to ETX): bytes held
// after an STX beyond it are dropped.
constexpr size_t kMaxTextFrame = 65535;
// Bytes held without any STX beyond this are dropped.
constexpr size_t kMaxHeldWithoutStx = 32768;

// Results of reading a frame.
constexpr int TEXT_READ_OK = 0;
constexpr int TEXT_READ_SHORT = 2;  // fewer than 9 bytes
constexpr int TEXT_READ_FIELD = 3;  // a value field shorter than its 2-character name
constexpr int TEXT_READ_CRC = 6;

uint16_t TextCrc(const uint8_t *data, size_t count);

std::vector<uint8_t> BuildTextFrame(const std::string &command, uint16_t token, const TextValues &params);

// A frame read from a printer. An error number above 0 adds "cm" (the
// command, which then becomes "ERR") before the frame's values and "!error"
// 0x430000 + n after them; an "ERR" reply gets only "!error" 0x440000 + n.
struct TextReply
{
    uint16_t token = 0;
    std::string command;
    uint16_t error = 0;
    TextValues values;
};

// frame is STX to ETX; the answer is TEXT_READ_OK, _SHORT, _FIELD or _CRC,
// and only TEXT_READ_OK fills the reply.
int ReadTextFrame(const uint8_t *frame, size_t length, TextReply &out);

// One step of cutting frames out of received bytes.
struct TextCut
{
    std::optional<std::vector<uint8_t>> frame; // STX to ETX
    size_t dropped = 0;                        // bytes thrown away by this step
    bool again = false;                        // more complete frames may follow
};

// The last STX before the first ETX starts a frame; bytes before it, an ETX
// without an STX, a held STX past kMaxTextFrame and bytes without any STX
// past kMaxHeldWithoutStx are dropped. The scan state keeps the position
// between calls, so bytes arriving in small pieces are examined once.
TextCut CutTextFrame(std::vector<uint8_t> &bytes, travek_proto::ScanState &scan);
TextCut ExtractTextFrame(travek_proto::ReceiveBuffer &buffer);

} // namespace travek_printer

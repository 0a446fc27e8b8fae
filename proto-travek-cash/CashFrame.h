#pragma once

#include "ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace travek_cash {

class POS_Request;

constexpr uint8_t DLE = 0x10;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t CAN = 0x18;

// Largest field byte count the 16-bit length word (fields + 16) can describe.
constexpr size_t kMaxFieldBytes = 65519;
// Without a frame start, more than this many bytes are dropped.
constexpr size_t kMaxNoise = 0x8000;
// A frame start with no end is dropped once the bytes from it exceed the
// largest frame possible: every byte of a maximal frame stuffed.
constexpr size_t kMaxPendingFrame = 4 + 2 * (14 + kMaxFieldBytes);
// A text field longer than this many raw bytes makes the frame unreadable.
constexpr size_t kMaxRawText = 0x8000;

// The scrambling method and key in effect for one frame. The scrambling is
// obfuscation only: the key travels in clear in a setup reply.
struct Scrambling
{
    uint16_t method = 0;
    std::vector<uint8_t> key;
};

// ParseFrame results.
constexpr int PARSE_OK = 0;
constexpr int PARSE_NO_MEMORY = 1;
constexpr int PARSE_SHORT = 2;
constexpr int PARSE_BAD = 3;
constexpr int PARSE_CRC = 6;

// CRC-16/XMODEM update of one byte, as the device computes it.
uint16_t CrcUpdate(uint16_t crc, uint8_t byte);
// The CRC over stuffed bytes: a 0x10 is skipped and the byte after it taken.
uint16_t FrameCrc(uint16_t initial, const uint8_t *bytes, size_t rawLength);

// Key bytes of a key text ("A55A" -> A5 5A); none for fewer than 2 characters.
std::optional<std::vector<uint8_t>> DecodeHexKey(const std::string &text);

// The frame bytes of a request: empty when a parameter does not serialize or
// the fields exceed kMaxFieldBytes. Sets flags bit 0 when the method is not 0.
std::vector<uint8_t> BuildFrame(POS_Request &request, const Scrambling &scrambling);

// Fills the reply's flags, token, code word (as command) and values.
int ParseFrame(POS_Request &reply, const uint8_t *frame, size_t length, const Scrambling &scrambling);

struct CutResult
{
    std::optional<std::vector<uint8_t>> frame;
    size_t dropped = 0;
    bool changed = false; // a frame was cut or bytes were removed
};

// Cuts the first complete frame out of the buffer, resuming the scan where
// the previous call stopped.
CutResult ExtractFrame(std::vector<uint8_t> &buffer, travek_proto::ScanState &scan);
CutResult ExtractFrame(travek_proto::ReceiveBuffer &buffer);

// Appends received bytes, whole, whatever their count.
void AppendBytes(travek_proto::ReceiveBuffer &buffer, const uint8_t *bytes, size_t count);
// A text line of the modem path, see ReceiveBuffer::ExtractLine.
std::optional<std::string> ExtractLine(travek_proto::ReceiveBuffer &buffer);

} // namespace travek_cash

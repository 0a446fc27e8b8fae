#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travek_proto {

// Splits at any character of the delimiter set. Adjacent delimiters give an
// empty field unless dropEmpty; a trailing delimiter gives a final empty
// field; an empty delimiter set gives the whole text.
void SplitString(const std::string &text, std::vector<std::string> &out, const std::string &delimiters,
                 bool dropEmpty);

// Linux device for the port field: a field with '/' as given, "COMn" (any
// case, n >= 1) as /dev/ttyS(n-1), any other non-empty field under /dev/,
// an empty field stays empty (the open then fails).
std::string SerialPortPath(const std::string &field);

enum class Parity { None = 0, Odd = 1, Even = 2 };
enum class StopBits { One = 1, Two = 2, OnePointFive = 3 };
enum class Handshake { None = 0, Software = 1, Hardware = 2, RtsCts = 3, DtrDsr = 4 };

struct SerialSettings
{
    std::string port;       // the field as given
    uint32_t baud = 38400;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    Handshake handshake = Handshake::RtsCts;
};

struct SerialSettingsResult
{
    SerialSettings settings;
    uint32_t error = 0;     // 0, or 15 data bits, 16 parity, 17 stop bits, 18 handshake
    std::string badField;
};

// "port,baud,data,parity,stop,handshake"; in modem mode the handshake field
// is not read and is always RTS/CTS.
SerialSettingsResult ParseSerialSettings(const std::string &text, bool modemMode);

// Upper case byte by byte, never passing a negative char to toupper.
std::string UpperCase(const std::string &text);

} // namespace travek_proto

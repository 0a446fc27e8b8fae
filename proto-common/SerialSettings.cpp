/*
 * Turns the comma-separated settings text into SerialSettings and the port field into a device
 * path. ParseSerialSettings keeps empty fields when splitting, so each position keeps its meaning,
 * then checks the fields from left to right and returns at the first bad one. Fields missing at
 * the end leave the struct's defaults. The port name is stored as given; SerialPortPath converts
 * it separately.
 */
#include "SerialSettings.h"

#include <cctype>
#include <cstdlib>

namespace travek_proto {

// Fields are appended to out, which is not cleared first. "a,,b" split at "," adds "a", "" and
// "b", or "a" and "b" with dropEmpty.
void SplitString(const std::string &text, std::vector<std::string> &out, const std::string &delimiters,
                 bool dropEmpty)
{
    if (delimiters.empty()) {
        if (!(dropEmpty && text.empty()))
            out.push_back(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find_first_of(delimiters, start);
        const std::string field = text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        if (!(dropEmpty && field.empty()))
            out.push_back(field);
        if (pos == std::string::npos)
            return;
        // After a trailing delimiter start equals the text's length, which substr accepts, giving
        // the final empty field.
        start = pos + 1;
    }
}

std::string SerialPortPath(const std::string &field)
{
    if (field.empty() || field.find('/') != std::string::npos)
        return field;
    if (field.size() > 3 && UpperCase(field.substr(0, 3)) == "COM") {
        const std::string digits = field.substr(3);
        // The limit of six digits keeps atol in range; "COM1234567" becomes /dev/COM1234567.
        bool allDigits = !digits.empty() && digits.size() <= 6;
        for (char c : digits)
            allDigits = allDigits && c >= '0' && c <= '9';
        if (allDigits) {
            const long n = std::atol(digits.c_str());
            // "COM3" gives /dev/ttyS2, while "COM0" falls through to /dev/COM0.
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + field;
}

std::string UpperCase(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

SerialSettingsResult ParseSerialSettings(const std::string &text, bool modemMode)
{
    SerialSettingsResult r;
    std::vector<std::string> f;
    SplitString(text, f, ",", false);
    SerialSettings &s = r.settings;
    if (!f.empty())
        s.port = f[0];
    if (f.size() > 1)
        s.baud = static_cast<uint32_t>(std::atoi(f[1].c_str()));
    // Only an absent field keeps the default; an empty one, as in "COM1,9600,", is an error.
    if (f.size() > 2) {
        if (f[2] == "8" || f[2] == "7" || f[2] == "6") {
            s.dataBits = f[2][0] - '0';
        } else {
            // Fields parsed before the bad one stay in r.settings, so callers must test error
            // first.
            r.error = 15;
            r.badField = f[2];
            return r;
        }
    }
    // The letters are case-sensitive: "n" is refused with 16.
    if (f.size() > 3) {
        if (f[3] == "N")
            s.parity = Parity::None;
        else if (f[3] == "O")
            s.parity = Parity::Odd;
        else if (f[3] == "E")
            s.parity = Parity::Even;
        else {
            r.error = 16;
            r.badField = f[3];
            return r;
        }
    }
    if (f.size() > 4) {
        if (f[4] == "1")
            s.stopBits = StopBits::One;
        else if (f[4] == "1.5")
            s.stopBits = StopBits::OnePointFive;
        else if (f[4] == "2")
            s.stopBits = StopBits::Two;
        else {
            r.error = 17;
            r.badField = f[4];
            return r;
        }
    }
    // A sixth field of "X" fails with 18 here but is ignored in modem mode.
    if (!modemMode && f.size() > 5) {
        const std::string &h = f[5];
        if (h == "N")
            s.handshake = Handshake::None;
        else if (h == "S")
            s.handshake = Handshake::Software;
        else if (h == "H")
            s.handshake = Handshake::Hardware;
        else if (h == "R")
            s.handshake = Handshake::RtsCts;
        else if (h == "D")
            s.handshake = Handshake::DtrDsr;
        else {
            r.error = 18;
            r.badField = h;
            return r;
        }
    }
    if (modemMode)
        s.handshake = Handshake::RtsCts;
    return r;
}

} // namespace travek_proto

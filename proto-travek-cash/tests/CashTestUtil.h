/*
 * Gives the cash tests their shared helpers: polling for a condition, conversion between hex text
 * and bytes, the example frames, and a request holding the values of frame V3. Tests compare what
 * the library builds or reads with these frames, so the frames and fillV3 must change together.
 */
#pragma once

#include "CashWire.h"
#include "Files.h"
#include "POS_Request.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <thread>
#include <vector>

namespace cashtest {

// The scripted cash register the peer tests talk to.
inline QString peerScript()
{
    return testkit::sourceDir() + QStringLiteral("/proto-travek-cash/tests/cash_peer.py");
}

// Polls the condition until it holds or the time runs out.
template <typename F>
bool waitUntil(F pred, int ms = 3000)
{
    // The steady clock keeps the limit unaffected by changes of the system time. The condition is
    // tested before the clock, so it is evaluated at least once even with ms 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::vector<uint8_t> bytes(const char *hex)
{
    return testkit::cash::fromHex(hex);
}

inline QString hexOf(const std::vector<uint8_t> &b)
{
    return QString::fromStdString(testkit::cash::toHex(b));
}

// The frames of the worked examples.
namespace vec {
// The hex shows the bytes as they travel, with a 0x10 inside the content doubled, because 10 02
// opens a frame and 10 03 ends it.
constexpr const char *V1 = "10 02 00 00 10 10 01 00 00 10 10 00 00 00 10 10 10 10 73 74 10 03";
constexpr const char *V2 = "10 02 00 00 23 01 00 00 10 10 00 00 00 F5 01 70 85 10 03";
constexpr const char *V3 = "10 02 00 00 07 00 00 00 2D 00 06 00 D2 04 42 05 56 34 12 4C 10 10 00 00 00 4B 00 00 00 00 "
                           "12 50 51 03 00 00 00 00 11 25 53 41 42 00 D4 80 10 03";
constexpr const char *V4 = "10 02 01 00 07 00 00 00 12 00 01 00 77 5E E7 5F 30 F0 10 03";
constexpr const char *R1 = "10 02 00 00 23 01 00 00 10 10 00 00 00 01 00 54 4A 10 03";
constexpr const char *R2 = "10 02 00 00 23 01 00 00 1D 00 04 00 F5 01 42 01 56 02 00 4C 03 00 00 00 53 58 00 F0 66 10 03";
constexpr const char *R3 = "10 02 00 00 23 01 00 00 1C 00 04 00 00 00 56 F5 01 56 BE 0B 56 00 00 56 00 00 5C 66 10 03";
constexpr const char *R4 = "10 02 00 00 24 01 00 00 15 00 02 00 08 00 42 01 56 05 00 FA C4 10 03";
constexpr const char *R5 = "10 02 01 00 23 01 00 00 12 00 01 00 50 5B E7 5F 9E C6 10 03";
constexpr const char *R6 = "10 02 01 00 23 01 00 00 12 00 01 00 9A 5B E7 5F 91 1D 10 03";
constexpr const char *R7 = "10 02 00 00 00 02 00 00 18 00 02 00 03 00 42 01 53 41 35 35 41 00 23 FF 10 03";
} // namespace vec

// The request of V3: token 7, command 1234 with one parameter of each kind.
inline void fillV3(travek_cash::POS_Request &r)
{
    r.token = 7;
    r.command = 1234;
    // One value object is reused: push_back stores a copy, so the next Set call leaves the earlier
    // parameters alone. The order matters, since V3 lists the values in this order: the word
    // 0x1234 appears there as 34 12, and the 0x10 of the long as 10 10.
    travek_cash::POS_Value v;
    v.SetByte(5);
    r.params.push_back(v);
    v.SetWord(0x1234);
    r.params.push_back(v);
    v.SetLong(0x10);
    r.params.push_back(v);
    v.SetCurrency("12,50");
    r.params.push_back(v);
    v.SetQuantity("1.125");
    r.params.push_back(v);
    v.SetText("AB");
    r.params.push_back(v);
}

} // namespace cashtest

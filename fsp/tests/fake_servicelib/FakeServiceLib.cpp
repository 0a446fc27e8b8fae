// A stand-in for the maker's serial service library, for tests only: it keeps
// the library's calling contract and forwards every FSP packet it is handed,
// as one datagram, to a UDP FSP server on 127.0.0.1 (the device simulator).
// Plain POSIX, no Qt. Fake_Set / Fake_Calls / Fake_Reset steer and watch it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// C linkage keeps the names unmangled, so a lookup by plain name finds them; default visibility
// exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#pragma pack(push, 1)
// The layout must match the caller's record: packed, text sits at offset 1 directly after flags.
struct ServiceReply
{
    uint8_t flags;
    const char *text;
};
#pragma pack(pop)

namespace {

// Guards the globals below. The exported functions take it on entry and the helpers rely on that;
// a helper must not lock it again, as std::mutex is not recursive.
std::mutex g_mutex;
std::map<std::string, int64_t> g_settings;
std::string g_calls;
// Pieces of the current reply still to be handed out, as hexadecimal text.
std::deque<std::string> g_pending;
// Owns the text that reply->text points to, so that pointer holds only until the next piece is
// handed out.
std::string g_current;
int g_fd = -1;
int64_t g_exchanges = 0;

// The fallback is for a missing key only; a key set to 0 yields 0.
int64_t setting(const char *key, int64_t fallback = 0)
{
    auto it = g_settings.find(key);
    return it == g_settings.end() ? fallback : it->second;
}

// A setting that acts once.
bool takeOnce(const char *key)
{
    if (setting(key) == 0)
        return false;
    g_settings[key] = 0;
    return true;
}

void record(const std::string &line)
{
    g_calls += line + "\n";
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would give a negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// False for an odd length or a pair that does not read as hexadecimal; out then keeps the bytes
// decoded so far.
bool bytesOf(const char *hex, std::string &out)
{
    const size_t n = strlen(hex);
    if (n % 2)
        return false;
    for (size_t i = 0; i < n; i += 2) {
        unsigned v = 0;
        if (sscanf(hex + i, "%2x", &v) != 1)
            return false;
        out += char(v);
    }
    return true;
}

// Sends the packet to the simulator and waits for its reply.
std::string forward(const std::string &packet)
{
    // The socket is made on first use and kept, so udp_port has to be set before that; a later
    // change counts only after Fake_Reset.
    if (g_fd < 0) {
        g_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(setting("udp_port")));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(g_fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ::send(g_fd, packet.data(), packet.size(), 0);
    pollfd p{g_fd, POLLIN, 0};
    // No reply within 2000 ms becomes an empty string, which leaves no pieces to queue.
    if (::poll(&p, 1, 2000) <= 0)
        return {};
    char buf[4096];
    const ssize_t n = ::recv(g_fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Hands out one piece per call. Flag 2 comes with the piece that empties the queue, so three
// pieces carry 0, 0, 2, and an empty queue gives 2 with null text. With never_last set, flag 2 is
// withheld and an empty queue keeps yielding "00".
void answer(ServiceReply *reply)
{
    const bool neverLast = setting("never_last") != 0;
    if (g_pending.empty()) {
        if (neverLast) {
            g_current = "00";
            reply->flags = 0;
            reply->text = g_current.c_str();
        } else {
            reply->flags = 2;
            reply->text = nullptr;
        }
        return;
    }
    g_current = g_pending.front();
    g_pending.pop_front();
    reply->flags = g_pending.empty() && !neverLast ? 2 : 0;
    reply->text = g_current.c_str();
}

} // namespace

FAKE_EXPORT int32_t Port_Open(const char *port, uint32_t settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("Port_Open " + std::string(port) + " " + std::to_string(settings));
    return int32_t(setting("port_open_result"));
}

FAKE_EXPORT int32_t Port_Close(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("Port_Close");
    return 0;
}

FAKE_EXPORT int32_t Port_LoggingStart(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("Port_LoggingStart");
    return 0;
}

FAKE_EXPORT int32_t Port_LoggingStop(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("Port_LoggingStop");
    return 0;
}

FAKE_EXPORT int32_t Port_SetBaudRate(uint32_t baud)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("Port_SetBaudRate " + std::to_string(baud));
    return 0;
}

FAKE_EXPORT int32_t SetTimeoutDialogFunc(int32_t (*callback)(void))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The callback runs with g_mutex held, so it must not call back into this library. A null
    // callback is recorded as -1.
    record("SetTimeoutDialogFunc " + std::to_string(callback ? callback() : -1));
    return 0;
}

FAKE_EXPORT int32_t GetStatus_CashRegister(uint8_t *block)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("GetStatus_CashRegister");
    // The caller's block must hold at least 16 bytes; the setting fills bytes 8 to 11 in the
    // machine's byte order.
    memset(block, 0, 16);
    const uint32_t at8 = uint32_t(setting("status_byte8"));
    memcpy(block + 8, &at8, 4);
    return int32_t(setting("status_result"));
}

#ifndef FAKE_INCOMPLETE
// A build with FAKE_INCOMPLETE lacks this export, so LoadSelectedLibrary finds a name missing and
// returns null.
FAKE_EXPORT int32_t GetStatus_Printer(uint8_t *block)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("GetStatus_Printer");
    memset(block, 0, 16);
    return 0;
}
#endif

FAKE_EXPORT int32_t LBSERM(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("LBSERM " + std::to_string(mode));
    return int32_t(setting("lbserm_result"));
}

// Mode 3 decodes the text, forwards the packet and queues the reply in pieces, handing out the
// first; any other mode hands out the next one. A caller therefore starts with mode 3 and fetches
// with another mode until flag 2 arrives. Null or undecodable text in mode 3 gives -9.
FAKE_EXPORT int32_t LBSVCDATAXCHNG(uint8_t channel, uint8_t mode, const char *text, ServiceReply *reply)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    record("LBSVCDATAXCHNG " + std::to_string(channel) + " " + std::to_string(mode) + " " + (text ? text : "(null)"));
    ++g_exchanges;
    // With exchange_error_at at 3, the third call since the reset fails before it touches the
    // queue. An unset value is 0 and never matches, as the count is already 1 on the first call.
    if (setting("exchange_error_at") == g_exchanges)
        return int32_t(setting("exchange_error", -7));
    if (mode == 3) {
        std::string packet;
        // Cleared before the text is checked, so pieces of an earlier reply cannot follow a
        // refused request.
        g_pending.clear();
        if (!text || !bytesOf(text, packet))
            return -9;
        std::string hex = hexOf(forward(packet));
        if (takeOnce("oversize"))
            hex += std::string(8400, '0');
        const size_t count = size_t(std::max<int64_t>(1, setting("chunks", 1)));
        // Rounds the piece length up to an even number, so both digits of a byte stay together: 20
        // digits in 3 chunks give 22 / 3 = 7, then 8, and pieces of 8, 8 and 4.
        const size_t step = std::max<size_t>(2, ((hex.size() + count - 1) / count + 1) & ~size_t(1));
        for (size_t at = 0; at < hex.size(); at += step)
            g_pending.push_back(hex.substr(at, step));
        // Rounding up can leave too few pieces: 4 digits in 3 chunks make two, so an empty one is
        // added and carries the last flag. An empty reply gets no padding.
        while (g_pending.size() < count && !g_pending.empty())
            g_pending.push_back(std::string());
        if (setting("odd_text"))
            for (std::string &piece : g_pending)
                piece += "F";
        // takeOnce runs first, so the setting is used up even when there is no piece to spoil.
        if (takeOnce("non_hex") && !g_pending.empty())
            g_pending.front()[0] = 'Z';
        // Returns without calling answer, so the queued pieces stay for the following calls.
        if (takeOnce("null_text")) {
            reply->flags = 0;
            reply->text = nullptr;
            return 0;
        }
    }
    answer(reply);
    return 0;
}

FAKE_EXPORT void Fake_Set(const char *key, int64_t value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings[key] = value;
}

FAKE_EXPORT const char *Fake_Calls(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A static copy keeps the returned pointer valid after the lock is released and while more
    // calls are recorded, until the next Fake_Calls.
    static std::string copy;
    copy = g_calls;
    return copy.c_str();
}

FAKE_EXPORT void Fake_Reset(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings.clear();
    g_calls.clear();
    g_pending.clear();
    g_exchanges = 0;
    if (g_fd >= 0)
        ::close(g_fd);
    // Makes the next forward open a new socket to the port set by then.
    g_fd = -1;
}

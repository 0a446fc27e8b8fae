#pragma once

#include "PrinterWire.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A scripted fiscal printer for tests: it cuts request frames out of the
// bytes it is fed, answers per command name and records what it received.
// The default answer repeats the command (one leading "!" removed) with the
// request's parameters as values; "sdev" and "sprn" answer with the status
// values the test sets. TEST ONLY.
namespace testkit::printer {

struct Reply
{
    TextFrame frame;
    std::vector<uint8_t> raw;    // sent as is when not empty (frame ignored)
    bool corruptCrc = false;
    std::vector<uint8_t> before; // noise before the frame, same chunk
    std::vector<uint8_t> after;  // noise after the frame, same chunk
    size_t splitAt = 0;          // when > 0: two chunks, split at this offset

    // The command as the printer names it (one leading "!" removed), the token, the values.
    static Reply values(const TextFrame &request, std::vector<std::pair<std::string, std::string>> fields = {});
    // The command with "?n".
    static Reply error(const TextFrame &request, int n);
    // "ERR" with "?n".
    static Reply err(const TextFrame &request, int n);
    // Another command name with the request's token.
    static Reply renamed(const TextFrame &request, const std::string &command,
                         std::vector<std::pair<std::string, std::string>> fields = {});
    static Reply bytes(std::vector<uint8_t> raw);
};

struct Received
{
    TextFrame frame;
    bool crcOk = false;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

// The command a printer answers a request with.
std::string answeredCommand(const std::string &requestCommand);

class Emulator
{
public:
    using Handler = std::function<std::vector<Reply>(const TextFrame &request)>;
    using Chunks = std::vector<std::vector<uint8_t>>;

    Emulator();

    // Answers for one command as sent ("!sdev" and "sdev" are distinct).
    void on(const std::string &command, Handler handler);
    void setDefault(Handler handler);
    void silence(const std::string &command);
    // Status values of the default "sdev" / "sprn" answers; an empty text leaves the value out.
    void setStatus(const std::string &ds, const std::string &pr, const std::string &qe = "0",
                   const std::string &cp = "0");

    // Replies are kept back until release().
    void setHold(bool hold);
    Chunks release();

    // Feeds bytes from the host; returns the chunks to send back.
    Chunks feed(const uint8_t *bytes, size_t count);

    std::vector<Received> received() const;
    size_t receivedCount(const std::string &command) const;
    void clearReceived();

private:
    std::vector<Reply> defaultAnswer(const TextFrame &request);
    static Chunks render(const Reply &reply);

    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    Handler m_default;
    std::vector<uint8_t> m_in;
    std::vector<Received> m_received;
    Chunks m_held;
    bool m_hold = false;
    std::string m_ds = "0", m_pr = "0", m_qe = "0", m_cp = "0";
};

} // namespace testkit::printer

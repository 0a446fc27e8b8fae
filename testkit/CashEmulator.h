#pragma once

#include "CashWire.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// A scripted cash register for tests: it cuts request frames out of the bytes
// it is fed, answers per command and records what it received. TEST ONLY.
namespace testkit::cash {

struct Reply
{
    WireFrame frame;
    std::vector<uint8_t> raw;    // sent as is when not empty (frame ignored)
    bool corruptCrc = false;
    bool plain = false;          // never scrambled, even with a key
    std::vector<uint8_t> before; // noise before the frame, same chunk
    std::vector<uint8_t> after;  // noise after the frame, same chunk
    size_t splitAt = 0;          // when > 0: two chunks, split at this offset

    static Reply accept(const WireFrame &req);
    static Reply complete(const WireFrame &req, std::vector<Field> values = {});
    // An error reply with the four word values.
    static Reply error(const WireFrame &req, uint16_t trans, uint16_t exec, uint16_t other = 0);
    static Reply errorThreeValues(const WireFrame &req, uint16_t trans, uint16_t exec);
    static Reply statusBusy(const WireFrame &req, uint16_t code);
    static Reply statusReady(const WireFrame &req);
    static Reply crypt(uint32_t token, uint8_t method, const std::string &keyText);
    static Reply card(uint32_t token);
    static Reply bytes(std::vector<uint8_t> raw);
};

struct Received
{
    WireFrame frame;
    bool crcOk = false;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

class Emulator
{
public:
    using Handler = std::function<std::vector<Reply>(const WireFrame &request)>;
    using Chunks = std::vector<std::vector<uint8_t>>;

    Emulator();

    // Answers for one command; the default answers accept + completion without values.
    void on(uint16_t command, Handler handler);
    void setDefault(Handler handler);
    void silence(uint16_t command);

    // Replies of one request leave in one chunk instead of one chunk each.
    void setMergeReplies(bool merge);
    // Replies are kept back until release().
    void setHold(bool hold);
    Chunks release();

    // Feeds bytes from the host; returns the chunks to send back.
    Chunks feed(const uint8_t *bytes, size_t count);

    // Unsolicited output (e.g. a scrambling setup): encoded with the current key.
    Chunks unsolicited(const Reply &reply);

    std::vector<Received> received() const;
    size_t receivedCount(uint16_t command) const;
    Key key() const;
    void setKey(const Key &key);

private:
    Chunks answer(const WireFrame &request);
    Chunks render(const Reply &reply);
    void cut(std::vector<std::vector<uint8_t>> &frames);

    mutable std::mutex m_mutex;
    std::map<uint16_t, Handler> m_handlers;
    Handler m_default;
    std::map<uint32_t, Chunks> m_cache;
    std::vector<uint8_t> m_in;
    std::vector<Received> m_received;
    Chunks m_held;
    bool m_hold = false;
    bool m_merge = false;
    Key m_key;
};

} // namespace testkit::cash

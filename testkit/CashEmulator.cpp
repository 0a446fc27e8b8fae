/*
 * Plays the device side of the cash register protocol on plain byte buffers. feed() collects the
 * host's bytes, cut() takes whole frames out of them, and each decoded frame goes to the handler
 * of its command, whose replies render() turns into chunks to send back. One mutex guards the
 * handlers, buffers, cache and key, and is released only while a handler runs. The key is live
 * state: rendering a reply with code 3 replaces it, so the order in which replies are rendered
 * decides how later frames are decoded and encoded.
 */
#include "CashEmulator.h"

namespace testkit::cash {

namespace {
// Copies the request's token, which ties the reply to its request.
WireFrame replyTo(const WireFrame &req, uint16_t code, std::vector<Field> values)
{
    WireFrame f;
    f.token = req.token;
    f.code = code;
    f.fields = std::move(values);
    return f;
}
} // namespace

// The braces here and below fill Reply in the order of its members, so a member inserted in the
// middle means changing each of these lists.
Reply Reply::accept(const WireFrame &req) { return Reply{replyTo(req, 1, {}), {}, false, false, {}, {}, 0}; }
Reply Reply::complete(const WireFrame &req, std::vector<Field> values)
{
    return Reply{replyTo(req, req.code, std::move(values)), {}, false, false, {}, {}, 0};
}
// An error has code 0, so the failed command travels as the first value.
Reply Reply::error(const WireFrame &req, uint16_t trans, uint16_t exec, uint16_t other)
{
    return Reply{replyTo(req, 0, {Field::V(req.code), Field::V(trans), Field::V(exec), Field::V(other)}), {}, false,
                 false, {}, {}, 0};
}
Reply Reply::errorThreeValues(const WireFrame &req, uint16_t trans, uint16_t exec)
{
    return Reply{replyTo(req, 0, {Field::V(req.code), Field::V(trans), Field::V(exec)}), {}, false, false, {}, {}, 0};
}
// A status answer keeps the command's own code; the first value tells busy (1) from ready (0).
Reply Reply::statusBusy(const WireFrame &req, uint16_t code)
{
    return Reply{replyTo(req, req.code, {Field::B(1), Field::V(code)}), {}, false, false, {}, {}, 0};
}
Reply Reply::statusReady(const WireFrame &req)
{
    return Reply{replyTo(req, req.code, {Field::B(0), Field::V(0)}), {}, false, false, {}, {}, 0};
}
// Marked plain, so it goes out unscrambled even when a key is already set. The host could not
// otherwise read a setup it has no key for yet.
Reply Reply::crypt(uint32_t token, uint8_t method, const std::string &keyText)
{
    WireFrame f;
    f.token = token;
    f.code = 3;
    f.fields = {Field::B(method), Field::S(keyText)};
    return Reply{f, {}, false, true, {}, {}, 0};
}
Reply Reply::card(uint32_t token)
{
    WireFrame f;
    f.token = token;
    f.code = 2;
    f.fields = {Field::S("CARD")};
    return Reply{f, {}, false, false, {}, {}, 0};
}
// An empty vector does not mean "send nothing": render() would then encode the default frame. Use
// silence() for no answer.
Reply Reply::bytes(std::vector<uint8_t> raw)
{
    Reply r;
    r.raw = std::move(raw);
    return r;
}

Emulator::Emulator()
{
    // Two replies make two chunks unless merging is on.
    m_default = [](const WireFrame &req) {
        return std::vector<Reply>{Reply::accept(req), Reply::complete(req)};
    };
}

void Emulator::on(uint16_t command, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[command] = std::move(handler);
}

void Emulator::setDefault(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(handler);
}

// The request is still recorded; only the answer is left out.
void Emulator::silence(uint16_t command)
{
    on(command, [](const WireFrame &) { return std::vector<Reply>(); });
}

void Emulator::setMergeReplies(bool merge)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_merge = merge;
}

// Switching hold off here does not hand out what was kept back; those chunks wait for release().
void Emulator::setHold(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
}

Emulator::Chunks Emulator::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    Chunks out;
    // The swap empties the store, so a second release() returns nothing.
    out.swap(m_held);
    return out;
}

std::vector<Received> Emulator::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Counts damaged frames and repeats too, as feed() records a frame before judging it.
size_t Emulator::receivedCount(uint16_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto &r : m_received)
        n += r.frame.code == command ? 1 : 0;
    return n;
}

Key Emulator::key() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_key;
}

// Applies in both directions: to requests decoded and replies encoded from now on.
void Emulator::setKey(const Key &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_key = key;
}

// The device's cutter: DLE toggles, DLE STX starts (a later one replaces an
// earlier one), DLE CAN cancels, DLE ETX ends.
void Emulator::cut(std::vector<std::vector<uint8_t>> &frames)
{
    // Each pass takes one frame off the front and scans again from there. Because an unfinished
    // frame stays in the buffer and is rescanned on the next call, a DLE pair split between two
    // feeds is still recognised.
    for (;;) {
        bool dle = false;
        long start = -1, end = -1;
        for (size_t i = 0; i < m_in.size(); ++i) {
            const uint8_t b = m_in[i];
            if (b == 0x10) {
                // A doubled DLE switches back to data, so in 10 10 03 the 03 is an ordinary byte,
                // not an end.
                dle = !dle;
                continue;
            }
            if (dle) {
                if (b == 0x02)
                    start = static_cast<long>(i) - 1;
                else if (b == 0x18)
                    start = -1;
                else if (b == 0x03) {
                    end = static_cast<long>(i);
                    break;
                }
            }
            dle = false;
        }
        if (end < 0) {
            // Noise before an open frame can go. Without a start everything is kept, since the
            // last byte may be a DLE whose partner has yet to come.
            if (start > 0)
                m_in.erase(m_in.begin(), m_in.begin() + start);
            return;
        }
        if (start >= 0)
            frames.emplace_back(m_in.begin() + start, m_in.begin() + end + 1);
        // Also drops the bytes up to an end that had no start; they yield no frame.
        m_in.erase(m_in.begin(), m_in.begin() + end + 1);
    }
}

Emulator::Chunks Emulator::feed(const uint8_t *bytes, size_t count)
{
    std::vector<std::vector<uint8_t>> frames;
    Chunks out;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_in.insert(m_in.end(), bytes, bytes + count);
    cut(frames);
    for (const auto &raw : frames) {
        // Decoded one by one with the current key, since the answer to the previous frame may just
        // have changed it.
        Decoded d = decode(raw, Direction::HostToDevice, m_key);
        m_received.push_back(Received{d.frame, d.crcOk && d.error.empty(), raw, std::chrono::steady_clock::now()});
        // A damaged frame is recorded but gets no answer, as if the device had not understood it.
        if (!d.crcOk || !d.error.empty())
            continue;
        Chunks chunks;
        const auto cached = m_cache.find(d.frame.token);
        // A frame with flag 0x10 and a known token gets the stored bytes again without running the
        // handler. That includes an empty answer: a repeat of a silenced request stays silent even
        // if a new handler has been set since.
        if ((d.frame.flags & 0x10) && cached != m_cache.end()) {
            chunks = cached->second;
        } else {
            const auto it = m_handlers.find(d.frame.code);
            Handler h = it != m_handlers.end() ? it->second : m_default;
            // Handlers run unlocked so that they can call on(), setKey() or received(); the mutex
            // is not recursive and would deadlock. The handler was copied above, so replacing it
            // meanwhile does no harm.
            lock.unlock();
            const std::vector<Reply> replies = h(d.frame);
            lock.lock();
            Chunks clean;
            for (const Reply &r : replies) {
                Chunks c = render(r);
                chunks.insert(chunks.end(), c.begin(), c.end());
                if (r.corruptCrc) {
                    // A repeated answer arrives intact: the damage was in transit.
                    Reply intact = r;
                    intact.corruptCrc = false;
                    c = render(intact);
                }
                clean.insert(clean.end(), c.begin(), c.end());
            }
            m_cache[d.frame.token] = clean;
        }
        // Merging comes after caching, so a repeated answer follows the merge setting of the
        // moment.
        if (m_merge && chunks.size() > 1) {
            std::vector<uint8_t> all;
            for (const auto &c : chunks)
                all.insert(all.end(), c.begin(), c.end());
            chunks = {all};
        }
        if (m_hold)
            m_held.insert(m_held.end(), chunks.begin(), chunks.end());
        else
            out.insert(out.end(), chunks.begin(), chunks.end());
    }
    return out;
}

// Bypasses hold, merging and the cache, but a scrambling setup sent this way still changes the
// key.
Emulator::Chunks Emulator::unsolicited(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return render(reply);
}

// The caller must hold the mutex, because this reads and may replace the key.
Emulator::Chunks Emulator::render(const Reply &reply)
{
    std::vector<uint8_t> bytes;
    if (!reply.raw.empty()) {
        bytes = reply.raw;
    } else {
        WireFrame f = reply.frame;
        const bool scramble = !reply.plain && (m_key.method == 1 || m_key.method == 2) && !m_key.bytes.empty();
        if (scramble)
            f.flags |= 1;
        bytes = encode(f, Direction::DeviceToHost, m_key, reply.corruptCrc ? 0x5A5A : 0);
        // The key changes only after encoding, so the setup frame itself does not use the new one.
        // Raw replies never get here and leave the key alone.
        if (reply.frame.code == 3 && reply.frame.fields.size() >= 2) {
            m_key.method = static_cast<uint16_t>(reply.frame.fields[0].asInt() & 0xFF);
            m_key.bytes = keyFromText(reply.frame.fields[1].asText());
        }
    }
    std::vector<uint8_t> all = reply.before;
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), reply.after.begin(), reply.after.end());
    // The offset counts the noise as well: with 2 bytes before the frame, splitAt 2 sends the
    // noise first and the frame in the second chunk. An offset at or past the end leaves one
    // chunk.
    if (reply.splitAt > 0 && reply.splitAt < all.size())
        return {std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(reply.splitAt)),
                std::vector<uint8_t>(all.begin() + static_cast<long>(reply.splitAt), all.end())};
    return {all};
}

} // namespace testkit::cash

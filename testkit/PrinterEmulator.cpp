/*
 * Turns bytes from the host into the bytes a printer would send back. feed() buffers the input,
 * cuts complete frames, records each one, picks an answer and renders it into chunks, which go to
 * the caller or into the held list. The answer comes from the handler of the exact command, else
 * from the default handler, else from defaultAnswer(). One mutex guards all the state and is
 * released only while a handler runs.
 */
#include "PrinterEmulator.h"

#include <algorithm>

namespace testkit::printer {

namespace {
// The token is copied so that the host can match the answer to its request; a request without one
// (-1) gets an answer without one.
TextFrame replyTo(const TextFrame &request, const std::string &command, int error,
                  std::vector<std::pair<std::string, std::string>> fields)
{
    TextFrame f;
    f.command = command;
    f.token = request.token;
    f.error = error;
    f.fields = std::move(fields);
    return f;
}
} // namespace

// "!sdev" gives "sdev" and "!!x" gives "!x"; an empty command comes back unchanged.
std::string answeredCommand(const std::string &requestCommand)
{
    if (!requestCommand.empty() && requestCommand[0] == '!')
        return requestCommand.substr(1);
    return requestCommand;
}

Reply Reply::values(const TextFrame &request, std::vector<std::pair<std::string, std::string>> fields)
{
    Reply r;
    r.frame = replyTo(request, answeredCommand(request.command), 0, std::move(fields));
    return r;
}

Reply Reply::error(const TextFrame &request, int n)
{
    Reply r;
    r.frame = replyTo(request, answeredCommand(request.command), n, {});
    return r;
}

Reply Reply::err(const TextFrame &request, int n)
{
    Reply r;
    r.frame = replyTo(request, "ERR", n, {});
    return r;
}

Reply Reply::renamed(const TextFrame &request, const std::string &command,
                     std::vector<std::pair<std::string, std::string>> fields)
{
    Reply r;
    r.frame = replyTo(request, command, 0, std::move(fields));
    return r;
}

Reply Reply::bytes(std::vector<uint8_t> raw)
{
    Reply r;
    r.raw = std::move(raw);
    return r;
}

Emulator::Emulator() = default;

void Emulator::on(const std::string &command, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[command] = std::move(handler);
}

// An empty Handler brings back the answers of defaultAnswer(), as feed() tests m_default before
// using it.
void Emulator::setDefault(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(handler);
}

// An empty list of replies sends nothing, yet the request is still recorded.
void Emulator::silence(const std::string &command)
{
    on(command, [](const TextFrame &) { return std::vector<Reply>(); });
}

void Emulator::setStatus(const std::string &ds, const std::string &pr, const std::string &qe, const std::string &cp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ds = ds;
    m_pr = pr;
    m_qe = qe;
    m_cp = cp;
}

// Switching the hold off here leaves earlier chunks in m_held; release() hands them out.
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
    out.swap(m_held);
    return out;
}

std::vector<Received> Emulator::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Compares the name as sent, so "!sdev" and "sdev" count apart.
size_t Emulator::receivedCount(const std::string &command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(),
                                             [&](const Received &r) { return r.frame.command == command; }));
}

void Emulator::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

// Called with the mutex held.
std::vector<Reply> Emulator::defaultAnswer(const TextFrame &request)
{
    // The "!" is dropped before the choice, so both forms get the status here, unlike in the
    // handler lookup of feed().
    const std::string cmd = answeredCommand(request.command);
    std::vector<std::pair<std::string, std::string>> fields;
    if (cmd == "sdev") {
        for (const auto &kv : {std::make_pair("ds", m_ds), std::make_pair("qe", m_qe), std::make_pair("cp", m_cp)})
            if (!kv.second.empty())
                fields.emplace_back(kv.first, kv.second);
    } else if (cmd == "sprn") {
        if (!m_pr.empty())
            fields.emplace_back("pr", m_pr);
    } else {
        fields = request.fields;
    }
    return {Reply::values(request, std::move(fields))};
}

Emulator::Chunks Emulator::render(const Reply &reply)
{
    std::vector<uint8_t> bytes = reply.raw.empty() ? encode(reply.frame, reply.corruptCrc ? 0x5A5A : 0) : reply.raw;
    std::vector<uint8_t> all = reply.before;
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), reply.after.begin(), reply.after.end());
    // The offset counts from the first byte of the noise before the frame: 10 bytes with splitAt 4
    // give chunks of 4 and 6. An offset at or past the end leaves one chunk.
    if (reply.splitAt > 0 && reply.splitAt < all.size())
        return {std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(reply.splitAt)),
                std::vector<uint8_t>(all.begin() + static_cast<long>(reply.splitAt), all.end())};
    return {all};
}

Emulator::Chunks Emulator::feed(const uint8_t *bytes, size_t count)
{
    Chunks out;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_in.insert(m_in.end(), bytes, bytes + count);
    // The printer's own cutter: the last STX before the first ETX starts a frame.
    std::vector<std::vector<uint8_t>> frames;
    for (;;) {
        const auto etx = std::find(m_in.begin(), m_in.end(), uint8_t(0x03));
        if (etx == m_in.end())
            break;
        // Searching backwards from the ETX drops a frame cut short by a new STX: 02 61 02 62 03
        // gives 02 62 03. base() points one past the STX found, hence the - 1.
        const auto rstart = std::find(std::make_reverse_iterator(etx), m_in.rend(), uint8_t(0x02));
        if (rstart != m_in.rend())
            frames.emplace_back(rstart.base() - 1, etx + 1);
        // Bytes up to the ETX go even when no STX was found; those after the last ETX wait for the
        // next call.
        m_in.erase(m_in.begin(), etx + 1);
    }
    for (const auto &raw : frames) {
        const DecodedText d = decode(raw);
        // Recorded before the test below, so a broken frame shows up with crcOk false though it
        // gets no reply.
        m_received.push_back(Received{d.frame, d.crcOk && d.error.empty(), raw, std::chrono::steady_clock::now()});
        if (!d.crcOk || !d.error.empty())
            continue;
        std::vector<Reply> replies;
        const auto it = m_handlers.find(d.frame.command);
        if (it != m_handlers.end() || m_default) {
            // The handler is copied and the mutex released for the call, so a handler may itself
            // call on() or receivedCount() without a deadlock.
            Handler h = it != m_handlers.end() ? it->second : m_default;
            lock.unlock();
            replies = h(d.frame);
            lock.lock();
        } else {
            replies = defaultAnswer(d.frame);
        }
        for (const Reply &r : replies) {
            Chunks c = render(r);
            // m_hold is read after the handler ran, so a handler that calls setHold(true) holds
            // back its own replies.
            Chunks &target = m_hold ? m_held : out;
            target.insert(target.end(), c.begin(), c.end());
        }
    }
    return out;
}

} // namespace testkit::printer

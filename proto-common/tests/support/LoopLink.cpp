/*
 * Carries frames between an engine and a scripted peer without any real line. Send logs a frame,
 * counts it on the engine and queues the peer's answer; the receiver thread takes one chunk at a
 * time from that queue and feeds the engine. One condition variable serves both the receiver
 * waiting for work and waitDrained waiting for quiet. Neither the peer nor the engine is called
 * with the mutex held, so both may call back into the link.
 */
#include "LoopLink.h"

#include <chrono>

namespace travek_proto::testsupport {

LoopLink::LoopLink(ProtocolEngine &engine, std::function<bool()> stopRequested, TransportProfile profile)
    : m_engine(engine), m_stopRequested(std::move(stopRequested)), m_profile(profile), m_receiver(*this)
{
}

LoopLink::~LoopLink()
{
    // The receiver has to end here: m_mutex and m_cv are declared after m_receiver, so they are
    // destroyed before its own destructor could join.
    stop();
}

void LoopLink::setPeer(Peer peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peer = std::move(peer);
}

void LoopLink::setChunkSize(size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunkSize = size;
}

void LoopLink::setFailCode(uint32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCode = code;
}

void LoopLink::start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return;
        m_running = true;
    }
    m_receiver.ResetStop();
    m_receiver.Start();
}

void LoopLink::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
    }
    m_receiver.RequestStop();
    {
        // Taken so the receiver is either before its check or already waiting.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_cv.notify_all();
    m_receiver.Join();
}

void LoopLink::inject(const std::vector<uint8_t> &bytes)
{
    injectChunks({bytes});
}

void LoopLink::injectChunks(const Chunks &chunks)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &c : chunks) {
            if (m_chunkSize == 0 || c.size() <= m_chunkSize) {
                m_toHost.push_back(c);
                continue;
            }
            // With a chunk size of 4, ten bytes are queued as 4, 4 and 2.
            for (size_t i = 0; i < c.size(); i += m_chunkSize)
                m_toHost.emplace_back(c.begin() + static_cast<long>(i),
                                      c.begin() + static_cast<long>(std::min(c.size(), i + m_chunkSize)));
        }
    }
    m_cv.notify_all();
}

bool LoopLink::waitDrained(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, since the last chunk may still be inside ProcessRecvBytes;
    // m_busy covers that time.
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_toHost.empty() && !m_busy; });
}

LoopLink::Chunks LoopLink::sentFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

ByteLink::SendResult LoopLink::Send(const uint8_t *bytes, size_t count)
{
    Peer peer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failed send is neither logged nor counted, and the peer does not see it.
        if (m_failCode != 0)
            return {Outcome::Failed, m_failCode};
        m_sent.emplace_back(bytes, bytes + count);
        peer = m_peer;
    }
    m_engine.AddSent(1, count);
    if (peer)
        injectChunks(peer(bytes, count));
    return {Outcome::Sent, 0};
}

void LoopLink::Receiver::Run()
{
    LoopLink &l = m_link;
    for (;;) {
        std::vector<uint8_t> chunk;
        {
            std::unique_lock<std::mutex> lock(l.m_mutex);
            l.m_busy = false;
            l.m_cv.notify_all();
            // A stop wins over waiting chunks: they stay in m_toHost and are delivered after the
            // next start.
            l.m_cv.wait(lock, [&] { return StopRequested() || !l.m_toHost.empty(); });
            if (StopRequested())
                return;
            chunk = std::move(l.m_toHost.front());
            l.m_toHost.pop_front();
            l.m_busy = true;
        }
        l.m_engine.ProcessRecvBytes(chunk.data(), chunk.size());
    }
}

} // namespace travek_proto::testsupport

#pragma once

#include "ByteLink.h"
#include "LightThread.h"
#include "ProtocolEngine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace travek_proto::testsupport {

// An in-memory duplex pipe between an engine and a peer played by a test.
// What the engine sends goes to the peer at once; what the peer answers is
// handed to the engine's ProcessRecvBytes by a receiver thread, in chunks of
// a chosen size. TEST ONLY.
class LoopLink : public ByteLink
{
public:
    using Chunks = std::vector<std::vector<uint8_t>>;
    using Peer = std::function<Chunks(const uint8_t *, size_t)>;

    LoopLink(ProtocolEngine &engine, std::function<bool()> stopRequested,
             TransportProfile profile = TransportProfile::Tcp());
    ~LoopLink() override;

    void setPeer(Peer peer);
    // 0 hands each chunk over whole.
    void setChunkSize(size_t size);
    // The next sends fail with this code (0: they succeed again).
    void setFailCode(uint32_t code);

    void start();
    void stop();

    // Bytes from the device side, as one chunk each.
    void inject(const std::vector<uint8_t> &bytes);
    void injectChunks(const Chunks &chunks);
    // Waits until every injected chunk has been processed.
    bool waitDrained(int ms);

    Chunks sentFrames() const;

    SendResult Send(const uint8_t *bytes, size_t count) override;
    bool StopRequested() const override { return m_stopRequested(); }
    const TransportProfile &Profile() const override { return m_profile; }

private:
    class Receiver : public LightThread
    {
    public:
        explicit Receiver(LoopLink &link) : m_link(link) {}
        ~Receiver() override { Join(); }

    protected:
        void Run() override;

    private:
        LoopLink &m_link;
    };

    ProtocolEngine &m_engine;
    std::function<bool()> m_stopRequested;
    TransportProfile m_profile;
    Receiver m_receiver;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::vector<uint8_t>> m_toHost;
    bool m_busy = false;
    bool m_running = false;
    size_t m_chunkSize = 0;
    uint32_t m_failCode = 0;
    Peer m_peer;
    Chunks m_sent;
};

} // namespace travek_proto::testsupport

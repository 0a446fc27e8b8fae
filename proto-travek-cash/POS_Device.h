#pragma once

#include "ByteLink.h"
#include "CashDebugChannel.h"
#include "CashFrame.h"
#include "POS_DeviceBase.h"
#include "ProtocolEngine.h"
#include "ReceiveBuffer.h"
#include "TransportPolicy.h"
#include "ViewLink.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace travek_cash {

using travek_proto::POS_DeviceBase;

class POS_DeviceView;
class POS_Request;

// The protocol engine of one cash register: the four request queues, the
// tokens, the processing of every received frame and the busy state.
// Transports derive from it and run its sender turn and receive path.
//
// Lock order: views -> a view's link -> receive buffer -> OUT ->
// IN | SALES | ASYNC -> debug channel. The scrambling mutex is a leaf. The
// transport threads take neither the views mutex nor a link. The flags,
// mask, error and counters are atomics.
class POS_Device : public POS_DeviceBase, public travek_proto::ProtocolEngine
{
public:
    POS_Device();
    ~POS_Device() override;

    // Transport: open the line and start the threads / stop and close.
    virtual bool DeviceRealOpen() = 0;
    virtual bool DeviceRealClose() = 0;

    uint32_t GetError() override { return POS_DeviceBase::GetError(); }
    void SetError(uint32_t code) override { POS_DeviceBase::SetError(code); }
    uint32_t SetDeviceParam(uint32_t id, void *value) override;
    uint32_t GetDeviceParam(uint32_t id, void *value) override;

    // Views. Closing a view detaches the requests the application owns
    // (see detachLocked); the caller then frees the view.
    virtual POS_DeviceView *OpenDevice();
    bool closeMe(POS_DeviceView *view);
    size_t ViewCount() const;

    // Requests.
    uint32_t NextToken() { return ++m_token; }
    uint32_t post(POS_Request *request, uint8_t mode);
    // Posting a request again: refused (32) while it is in OUT; a completed
    // request is taken out of IN or SALES and re-armed first.
    uint32_t PostRequest(POS_Request *request, uint8_t mode);
    uint32_t Repeat(POS_Request *request);
    POS_Request *CancelExecuting(POS_DeviceView *view);
    void RemoveMe(POS_Request *request);

    // Queue queries, waits and purges.
    POS_Request *GetNextResponse(POS_DeviceView *view);
    uint32_t GetRequestCount(POS_DeviceView *view, uint8_t all);
    uint32_t GetResponseCount(POS_DeviceView *view);
    uint32_t GetSentRequestCount(POS_DeviceView *view, bool lock);
    POS_Request *PopAsyncQueue(POS_DeviceView *view, uint32_t milliseconds);
    POS_Request *PopSalesQueue(POS_DeviceView *view, uint32_t milliseconds);
    uint32_t getAsyncQueueLength();
    uint32_t getSalesQueueLength(POS_DeviceView *view, uint8_t all);
    uint32_t PurgeAll(POS_DeviceView *view, uint8_t all);
    uint32_t PurgePending(POS_DeviceView *view, uint8_t all);
    uint32_t purgeAsyncQueue();
    uint32_t purgeSalesQueue(POS_DeviceView *view, uint8_t all);

    // Debug channel.
    void SetDebugLevel(uint32_t mask) { m_debug.SetDebugLevel(mask); }
    void OpenDebugFile(const std::string &name) { m_debug.OpenDebugFile(name); }

    // ProtocolEngine.
    void ProcessRecvBytes(const uint8_t *bytes, size_t count) override;
    int SenderTurn(travek_proto::ByteLink &link) override;
    travek_proto::ReceiveBuffer &RecvBuffer() override { return m_recv; }
    travek_proto::DebugSink &Debug() override { return m_debug; }
    void AddSent(uint32_t frames, uint64_t bytes) override;

    void ProcessFrame(const uint8_t *frame, size_t length);
    Scrambling CurrentScrambling() const;

    // What this library gives a transport: the engine keeps 0x2000F.
    travek_proto::TransportPolicy PolicyFor(const travek_proto::TransportProfile &profile) const
    {
        return travek_proto::TransportPolicy{profile, {}};
    }

    // State read by the transports, the API and tests.
    bool Ready() const { return m_ready.load(); }
    bool LongCommandExecuting() const { return m_longExecuting.load(); }
    char DecimalSeparator() const { return m_separator.load(); }
    uint32_t FramesInFlightLimit() const { return m_inFlightLimit.load(); }
    struct Statistics
    {
        uint32_t framesSent, bytesSent, bytesReceived, bytesDropped, framesReceived, framesCompleted;
    };
    Statistics Stats() const;
    size_t OutQueueSize();
    size_t InQueueSize();
    size_t SalesQueueSize();
    // Tokens of the OUT requests in queue order, with commands (for tests and the dump).
    std::vector<std::pair<uint32_t, uint16_t>> OutQueueSnapshot();

protected:
    // Called by transports once their threads are joined, before the dump.
    void WriteStatisticsDump();
    // Where delivered device data would wait for PopAsyncQueue. The library
    // delivers none (card data is discarded); test devices do.
    void QueueAsyncItem(POS_Request *item);

    CashDebugChannel m_debug;

private:
    struct Queue
    {
        std::mutex mutex;
        std::list<POS_Request *> items;
    };

    void processAccept(POS_Request &reply);
    void processComplete(POS_Request &reply);
    void processError(POS_Request &reply);
    void processCrypt(POS_Request &reply);
    void processCard(POS_Request &reply);
    POS_Request *findOutLocked(uint32_t token);
    void failLocked(POS_Request *request, uint32_t code);
    void dropStaleStatusQueriesLocked();
    uint32_t purgeOut(POS_DeviceView *view, uint8_t all, bool postedOnly);
    void detachLocked(const ViewLink *link);
    void dumpQueue(Queue &q, const char *name, const char *tag);

    travek_proto::ReceiveBuffer m_recv;
    std::atomic<uint32_t> m_token{0};
    std::atomic<uint32_t> m_outLimit;
    std::atomic<uint32_t> m_inFlightLimit;

    mutable std::mutex m_viewsMutex;
    std::vector<POS_DeviceView *> m_views;

    Queue m_out, m_in, m_async, m_sales;

    std::atomic<bool> m_longExecuting{false};
    std::atomic<bool> m_ready{true};
    std::atomic<bool> m_skipBusyWait{false};

    // Last completion, under the OUT lock.
    uint16_t m_lastCommand = 0;
    uint32_t m_lastToken = 0;
    uint16_t m_lastExecError = 0;

    std::atomic<char> m_separator{','};

    std::atomic<uint32_t> m_framesSent{0}, m_bytesSent{0}, m_bytesReceived{0}, m_bytesDropped{0},
        m_framesReceived{0}, m_framesCompleted{0};

    mutable std::mutex m_scrambleMutex;
    Scrambling m_scrambling;
};

} // namespace travek_cash

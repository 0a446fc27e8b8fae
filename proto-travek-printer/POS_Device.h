#pragma once

#include "ByteLink.h"
#include "LightThread.h"
#include "HostSignal.h"
#include "POS_DeviceBase.h"
#include "PrinterDebugChannel.h"
#include "PrinterFrame.h"
#include "ProtocolEngine.h"
#include "ReceiveBuffer.h"
#include "TransportPolicy.h"
#include "ViewLink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace travek_printer {

using travek_proto::POS_DeviceBase;

class POS_DeviceChecker;
class POS_DeviceView;
class POS_Request;

// The status checker's clock: now in whole seconds, and the wait for its
// next tick (250 ms), which answers false once the checker is to stop. Tests
// replace both to check the period rules without waiting minutes.
struct CheckerClock
{
    std::function<int64_t()> nowSeconds;
    std::function<bool(travek_proto::LightThread &checker)> waitTick;
    static CheckerClock System();
};

// The protocol engine of one fiscal printer: the output and input queues,
// the tokens, reply handling, the status fields and the host signal, and the
// status checker. Transports derive from it and run its sender turn and
// receive path.
//
// Ownership: the application owns the requests it creates, until it posts
// one with mode 2 or 3 (then the library frees it) or destroys it. Closing a
// view detaches the application's requests of that view: they leave the
// queues and no longer reach the device. The library frees its own requests
// and those handed to it.
//
// Lock order: views -> a view's link -> OUT -> IN -> debug channel. The
// host-signal mutex is a leaf. Every request, wherever it is, is listed in
// the live set under the OUT lock.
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

    // Views. Closing a view cuts its link and detaches the requests the
    // application owns (see detachLocked); the caller then frees the view.
    POS_DeviceView *OpenDevice();
    bool closeMe(POS_DeviceView *view);
    size_t ViewCount() const;

    // Requests. The callers of the last three hold the request's link.
    uint16_t NextToken();
    POS_Request *CreateRequest(POS_DeviceView *view, const std::string &command);
    uint32_t post(POS_Request *request, uint8_t mode);
    // Posting again: refused (32) while the request is in the output queue;
    // a completed request leaves the input queue and is re-armed first.
    uint32_t PostRequest(POS_Request *request, uint8_t mode);
    // Takes the request out of both queues and frees it.
    void DestroyRequest(POS_Request *request);
    void RemoveMe(POS_Request *request);
    uint32_t GetSentRequestCount(POS_DeviceView *view, bool lock);

    // Status fields and the checker.
    int32_t DeviceStatus() const { return m_deviceStatus.load(); }
    int32_t PrinterStatus() const { return m_printerStatus.load(); }
    bool QeFlag() const { return m_qe.load(); }
    bool CpFlag() const { return m_cp.load(); }
    // Before the first open.
    void SetCheckerClock(CheckerClock clock);
    bool CheckerStarted() const;
    int32_t CheckerPeriod() const;
    // One tick of the status checker.
    void CheckerTick(int64_t now, int32_t period, int64_t &lastPoll);
    int64_t NowSeconds() const { return m_clock.nowSeconds(); }

    // ProtocolEngine.
    void ProcessRecvBytes(const uint8_t *bytes, size_t count) override;
    int SenderTurn(travek_proto::ByteLink &link) override;
    travek_proto::ReceiveBuffer &RecvBuffer() override { return m_recv; }
    travek_proto::DebugSink &Debug() override { return m_debug; }
    void AddSent(uint32_t frames, uint64_t bytes) override;

    void ProcessFrame(const uint8_t *frame, size_t length);

    // The maximum of sent frames (0x2000F), which the transports take.
    void SetMaxSentFrames(int32_t limit) { m_maxSent.store(limit); }
    int32_t MaxSentFrames() const { return m_maxSent.load(); }

    void SetDebugLevel(uint32_t flags) { m_debug.SetFlags(flags); }
    void SetDebugFileName(const std::string &name) { m_debug.SetFileName(name); }
    PrinterDebugChannel &DebugChannel() { return m_debug; }

    // For the statistics and tests.
    struct Statistics
    {
        uint32_t framesSent, bytesSent, bytesReceived, bytesDropped, framesReceived, framesCompleted;
    };
    Statistics Stats() const;
    size_t OutQueueSize();
    size_t InQueueSize();
    size_t LiveRequests();
    // (token, command) of the output queue in queue order.
    std::vector<std::pair<uint16_t, std::string>> OutQueueSnapshot();

    // What this library gives a transport: the transport takes 0x2000F and
    // hands it to the engine.
    travek_proto::TransportPolicy PolicyFor(const travek_proto::TransportProfile &profile);

protected:
    // Called first by the most derived destructor, so that the checker ends
    // before anything of the device goes.
    void StopChecker();

    PrinterDebugChannel m_debug;

private:
    struct Queue
    {
        std::mutex mutex;
        std::list<POS_Request *> items;
    };

    uint32_t postLocked(POS_Request *request, uint8_t mode);
    void detachLocked(const ViewLink *link);
    std::optional<uint32_t> processComplete(TextReply &reply);
    void processError(TextReply &reply);
    POS_Request *findOutLocked(uint16_t token);
    void eraseOutLocked(POS_Request *request);
    void destroyLocked(POS_Request *request);
    void completeLocked(POS_Request *request, TextValues &values, uint32_t state);
    bool statusPendingLocked(const char *command) const;
    POS_Request *makeStatusRequest(const char *command);
    void signalStatus(uint32_t packed);
    void writeStatisticsDump();
    void dumpQueue(Queue &q, const char *name, const char *tag);
    uint32_t setSignalParam(uint32_t id, void *value);

    travek_proto::ReceiveBuffer m_recv;
    std::atomic<uint32_t> m_token;
    std::atomic<uint32_t> m_maxQueue;
    std::atomic<int32_t> m_pollingPeriod;
    std::atomic<int32_t> m_maxSent;

    mutable std::mutex m_viewsMutex;
    std::vector<POS_DeviceView *> m_views;
    std::unique_ptr<POS_DeviceChecker> m_checker; // under the views mutex
    CheckerClock m_clock;

    Queue m_out, m_in;
    std::unordered_set<POS_Request *> m_live; // under the OUT lock

    std::atomic<int32_t> m_deviceStatus{-1};
    std::atomic<int32_t> m_printerStatus{0};
    std::atomic<bool> m_qe{false}, m_cp{false};

    std::mutex m_signalMutex;
    HostSignal m_signal;

    std::atomic<uint32_t> m_framesSent{0}, m_bytesSent{0}, m_bytesReceived{0}, m_bytesDropped{0},
        m_framesReceived{0}, m_framesCompleted{0};
};

} // namespace travek_printer

#pragma once

#include "CompletionLatch.h"
#include "HandleBase.h"
#include "POS_Value.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace travek_cash {

class POS_DeviceView;

// One command to the cash register and, once answered, its reply. Also the
// container a received frame is parsed into. Fields other than the state are
// changed only under the lock of the queue that holds the request.
class POS_Request : public travek_proto::HandleBase
{
public:
    POS_Request() : HandleBase(Kind::Request) {}
    POS_Request(POS_DeviceView *view, uint16_t command, uint32_t token);

    // Setting a completion state releases every waiter.
    void SetState(uint32_t state);
    uint32_t State() const { return m_state.load(std::memory_order_acquire); }
    bool InOutQueueState() const;
    bool IsCompletedState() const;

    travek_proto::CompletionLatch &Latch() { return m_latch; }

    std::vector<POS_Value> params;
    std::vector<POS_Value> replies;
    uint32_t readCursor = 0;
    uint32_t token = 0;
    uint16_t flags = 0;
    uint16_t command = 0;
    uint8_t postMode = 0;
    POS_DeviceView *view = nullptr;
    uint32_t startTick = 0;
    std::atomic<uint32_t> errorCode{0};
    uint32_t retries = 5;
    // A status query the sender inserted on its own, and when it was sent.
    bool senderMade = false;
    uint32_t sentTick = 0;

private:
    std::atomic<uint32_t> m_state{102400};
    travek_proto::CompletionLatch m_latch;
};

} // namespace travek_cash

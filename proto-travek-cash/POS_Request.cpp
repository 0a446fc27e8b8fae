/*
 * Publishes a request's state to other threads and answers which phase it is in.
 */
#include "POS_Request.h"

#include "CashNumbers.h"
#include "POS_DeviceView.h"
#include "ProtoTime.h"

namespace travek_cash {

POS_Request::POS_Request(POS_DeviceView *owner, uint16_t cmd, uint32_t tok)
    : HandleBase(Kind::Request), token(tok), command(cmd), link(owner ? owner->Link() : nullptr),
      startTick(travek_proto::TickCountMs())
{
}

void POS_Request::SetState(uint32_t state)
{
    // Stored before the latch opens, so a waiter released by it finds the completed state and,
    // through release and acquire, the fields written earlier.
    m_state.store(state, std::memory_order_release);
    if (state == REQUEST_COMPLETED || state == REQUEST_COMPLETED_ERROR)
        m_latch.Complete();
}

bool POS_Request::InOutQueueState() const
{
    // One read, so all comparisons see the same state.
    const uint32_t s = State();
    return s == REQUEST_POSTED || s == REQUEST_SENT || s == REQUEST_ACCEPTED;
}

bool POS_Request::IsCompletedState() const
{
    const uint32_t s = State();
    return s == REQUEST_COMPLETED || s == REQUEST_COMPLETED_ERROR;
}

} // namespace travek_cash

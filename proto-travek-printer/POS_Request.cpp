/*
 * Keeps one command's state and builds its frame; reaching a completion state also completes the
 * latch that waiters block on.
 */
#include "POS_Request.h"

#include "POS_DeviceView.h"
#include "PrinterNumbers.h"
#include "ProtoTime.h"

namespace travek_printer {

POS_Request::POS_Request(POS_Device *dev, POS_DeviceView *owner, std::shared_ptr<ViewAnchor> viewAnchor,
                         std::string cmd, uint16_t tok)
    : HandleBase(Kind::Request), token(tok), command(std::move(cmd)), view(owner), time(travek_proto::TickCountMs()),
      retries(DEFAULT_RETRIES), device(dev), anchor(std::move(viewAnchor)), m_state(REQUEST_CREATED)
{
}

void POS_Request::SetState(uint32_t state)
{
    // Stored before the latch completes, so a released waiter already reads the final state.
    m_state.store(state, std::memory_order_release);
    if (state == REQUEST_COMPLETED || state == REQUEST_COMPLETED_ERROR)
        m_latch.Complete();
}

bool POS_Request::IsCompletedState() const
{
    const uint32_t s = State();
    return s == REQUEST_COMPLETED || s == REQUEST_COMPLETED_ERROR;
}

std::vector<uint8_t> POS_Request::Frame() const
{
    // The repeat form keeps the token but drops command and parameters: token 7 goes out as rpt
    // with @0007.
    if (flags < 0)
        return BuildTextFrame("rpt", token, {});
    return BuildTextFrame(command, token, params);
}

} // namespace travek_printer

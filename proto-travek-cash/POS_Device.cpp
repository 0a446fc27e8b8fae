/*
 * Holds the request queues between callers and the transport. A posted request waits in OUT until
 * SenderTurn sends it; ProcessRecvBytes cuts frames from the input, and the token of a reply finds
 * its request, which then moves to IN or SALES or is freed, depending on command and post mode.
 * Locks nest in one direction: the views mutex, then OUT, then another queue. A request moves from
 * OUT to another queue with OUT's mutex held, so whoever holds it sees no half-finished move.
 */
#include "POS_Device.h"

#include "CashCommands.h"
#include "CashNumbers.h"
#include "HandleLink.h"
#include "HexDump.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "ProtoTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace travek_cash {

namespace {

// How long a status query made by the sender may stay unanswered before it is freed. While one is
// in OUT no second one is made, so without this limit a lost reply would stop the polling.
constexpr uint32_t kStatusQueryMaxWaitMs = 2000;

#define ENGINE_LOG(level, name) TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ENGINE, (level), (name))

// Picks a start from 0 to 4095, seeded by the tick count, so two devices need not begin with the
// same token.
uint32_t initialToken()
{
    std::minstd_rand gen(travek_proto::TickCountMs());
    std::uniform_int_distribution<uint32_t> dist(0, 4095);
    return dist(gen);
}

// Compares links rather than view pointers. With all set the view may be null; without it a null
// view matches nothing.
bool ofView(const POS_Request *r, const POS_DeviceView *view, bool all)
{
    return all || (view && r->link == view->Link());
}

} // namespace

POS_Device::POS_Device()
    : POS_DeviceBase(Kind::Device, Parameters::GeneralByte), m_outLimit(DEFAULT_OUT_QUEUE_LIMIT), m_inFlightLimit(DEFAULT_FRAMES_IN_FLIGHT)
{
    m_token.store(initialToken());
}

// Frees every request still in a queue, so pointers that callers kept to those become invalid. The
// purges cover OUT, ASYNC and SALES; IN has no purge of its own and is emptied by the loop.
POS_Device::~POS_Device()
{
    PurgeAll(nullptr, 1);
    purgeAsyncQueue();
    purgeSalesQueue(nullptr, 1);
    for (Queue *q : {&m_out, &m_in, &m_async, &m_sales}) {
        std::lock_guard<std::mutex> lock(q->mutex);
        for (POS_Request *r : q->items)
            delete r;
        q->items.clear();
    }
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    m_views.clear();
}

// The id decides what value points to: a char for the separator, a 32-bit number for the two
// limits, one byte for the busy-wait switch. Null gives POS_ERR_PARAM_MISSING for these four and
// leaves the setting unchanged. The general byte is left to the base class.
uint32_t POS_Device::SetDeviceParam(uint32_t id, void *value)
{
    switch (id) {
    case PARAM_GENERAL_BYTE:
        return POS_DeviceBase::SetDeviceParam(id, value);
    case PARAM_DECIMAL_SEPARATOR:
        if (!value)
            return POS_ERR_PARAM_MISSING;
        m_separator.store(*static_cast<const char *>(value));
        return POS_OK;
    case PARAM_OUT_QUEUE_LIMIT: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const uint32_t limit = *static_cast<const uint32_t *>(value);
        // With a limit of 0, post() would take OUT for full at any size.
        if (limit == 0)
            return POS_ERR_BAD_PARAM;
        m_outLimit.store(limit);
        return POS_OK;
    }
    case PARAM_SKIP_BUSY_WAIT:
        if (!value)
            return POS_ERR_PARAM_MISSING;
        m_skipBusyWait.store(*static_cast<const uint8_t *>(value) != 0);
        return POS_OK;
    case PARAM_FRAMES_IN_FLIGHT: {
        if (!value)
            return POS_ERR_PARAM_MISSING;
        const uint32_t limit = *static_cast<const uint32_t *>(value);
        m_inFlightLimit.store(limit);
        ENGINE_LOG(10, "POS_Device::SetDeviceParam") << "DEVICE: Setting frame sent limit to: " << limit;
        return POS_OK;
    }
    default:
        return POS_ERR_BAD_PARAM;
    }
}

uint32_t POS_Device::GetDeviceParam(uint32_t id, void *value)
{
    ENGINE_LOG(10, "POS_Device::GetDeviceParam") << "DEVICE: GetDeviceParam " << id;
    return POS_DeviceBase::GetDeviceParam(id, value);
}

// ---- views ---------------------------------------------------------------

POS_DeviceView *POS_Device::OpenDevice()
{
    // Held during the hardware open as well, so two callers cannot both find the list empty and
    // open the port twice.
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    if (m_views.empty() && !DeviceRealOpen())
        return nullptr;
    POS_DeviceView *view = nullptr;
    try {
        view = new POS_DeviceView(this);
        m_views.push_back(view);
    } catch (const std::bad_alloc &) {
        // The pointer is null when the constructor's allocation failed, and set when push_back
        // threw; delete handles both.
        delete view;
        SetError(POS_ERR_NO_MEMORY);
        return nullptr;
    }
    return view;
}

// Takes the view off the list and detaches its requests; the last view also closes the hardware.
// False means that the hardware did not close and the view is still open.
bool POS_Device::closeMe(POS_DeviceView *view)
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    const auto it = std::find(m_views.begin(), m_views.end(), view);
    // A view that is not listed counts as closed, so closing twice reports no failure.
    if (it == m_views.end()) {
        ENGINE_LOG(4, "POS_Device::closeMe") << "DEVICE: Attempt to close non-existant view";
        return true;
    }
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Removing deviceView from device scope";
    m_views.erase(it);
    const auto detach = [this](POS_DeviceView *closing) { detachLocked(closing->Link().get()); };
    if (!m_views.empty()) {
        // Other views still use the port, so just this view's requests are detached.
        view->Link()->Cut(detach);
        return true;
    }
    ENGINE_LOG(8, "POS_Device::closeMe") << "DEVICE: All views removed, closing the hardware device.";
    const bool closed = DeviceRealClose();
    ENGINE_LOG(8, "POS_Device::closeMe") << "DEVICE: Device closed. ";
    // The dump still shows the closing view's requests in their queues.
    WriteStatisticsDump();
    // The view goes back on the list with its requests still attached, so the caller can try to
    // close it again.
    if (!closed) {
        m_views.push_back(view);
        return false;
    }
    view->Link()->Cut(detach);
    return true;
}

// The application owns the requests it made on the view and frees them
// itself, before or after this: they leave the queues (a reply that comes
// later matches nothing) and keep their state and values. Waiters on one
// that was still under way are woken; it will never complete. Requests the
// library frees itself (post modes 2 and 3, its own status and cancel
// commands) stay in OUT, where their reply or the device's end frees them.
// Called under the link's mutex, so no call through the link runs meanwhile.
void POS_Device::detachLocked(const ViewLink *link)
{
    // Kept until the end, also while the other queues are searched. Replies move requests out of
    // OUT under this mutex, so none can slip into a queue that was already searched.
    std::lock_guard<std::mutex> outLock(m_out.mutex);
    for (auto it = m_out.items.begin(); it != m_out.items.end();) {
        POS_Request *r = *it;
        if (r->link.get() != link) {
            ++it;
        } else if (r->postMode < 2) {
            // Leaves the queue before the waiter is woken, since the application may free the
            // request as soon as its wait returns.
            it = m_out.items.erase(it);
            r->Latch().Complete();
        } else {
            // No view can take a mode 2 request out of IN any more.
            r->postMode = 3;
            ++it;
        }
    }
    for (Queue *q : {&m_in, &m_sales, &m_async}) {
        std::lock_guard<std::mutex> lock(q->mutex);
        // Unlinks without deleting, because these requests belong to the application.
        q->items.remove_if([link](const POS_Request *r) { return r->link.get() == link; });
    }
}

size_t POS_Device::ViewCount() const
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    return m_views.size();
}

void POS_Device::dumpQueue(Queue &q, const char *name, const char *tag)
{
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Begin " << name << " Queue Dump";
    std::vector<std::string> lines;
    {
        // The text is built under the queue's mutex and logged after its release, so slow file
        // output does not hold up the queue.
        std::lock_guard<std::mutex> lock(q.mutex);
        int index = 0;
        for (const POS_Request *r : q.items) {
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "DEVICE: %s - Index: %d, Token: %d, Command=%d, Retry=%d, State=%d, Flags=%d, "
                          "Start Time: %ld",
                          tag, index++, static_cast<int>(r->token), static_cast<int>(r->command),
                          static_cast<int>(r->retries), static_cast<int>(r->State()), static_cast<int>(r->flags),
                          static_cast<long>(r->startTick));
            lines.emplace_back(buf);
        }
    }
    for (const auto &line : lines)
        ENGINE_LOG(10, "POS_Device::closeMe") << line;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: End " << name << " Queue Dump";
}

void POS_Device::WriteStatisticsDump()
{
    const Statistics s = Stats();
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Statistics Dump Started";
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames sent       : " << s.framesSent;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Bytes sent        : " << s.bytesSent;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Bytes recv        : " << s.bytesReceived;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Bytes recv dropped: " << s.bytesDropped;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames recv       : " << s.framesReceived;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames completed  : " << s.framesCompleted;
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames in Output queue  : " << OutQueueSize();
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames in Input queue   : " << InQueueSize();
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames in Async queue   : " << getAsyncQueueLength();
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Frames in Sales queue   : " << SalesQueueSize();
    const uint32_t mask = m_debug.Mask();
    // The queue dump needs its own channel bit and level 14, but its lines go out on the engine
    // channel. Mask 0x80100E meets all three conditions.
    if ((mask & DEBUG_CHANNEL_QUEUE_DUMP) && (mask & DEBUG_LEVEL_MASK) >= 14) {
        ENGINE_LOG(10, "POS_Device::closeMe")
            << "DEVICE: Current internal Time: " << static_cast<long>(travek_proto::TickCountMs());
        dumpQueue(m_out, "OUT", "OUTQ");
        dumpQueue(m_in, "IN", "INQ");
        dumpQueue(m_async, "ASYNC", "ASYNCQ");
        dumpQueue(m_sales, "SALES", "SALES");
    }
    ENGINE_LOG(10, "POS_Device::closeMe") << "DEVICE: Statistics Dump Stopped";
}

void POS_Device::QueueAsyncItem(POS_Request *item)
{
    std::lock_guard<std::mutex> lock(m_async.mutex);
    m_async.items.push_back(item);
}

// ---- posting ---------------------------------------------------------------

uint32_t POS_Device::post(POS_Request *request, uint8_t mode)
{
    ENGINE_LOG(8, "POS_Device::post") << "DEVICE: Posted request";
    ENGINE_LOG(14, "POS_Device::post") << "DEVICE: Command post mode: " << static_cast<int>(mode);
    std::lock_guard<std::mutex> lock(m_out.mutex);
    // Priority commands skip the mode and limit checks below. Of two posted one after the other,
    // the later one stands in front.
    if (IsPriorityCommand(request->command)) {
        m_out.items.push_front(request);
        request->startTick = travek_proto::TickCountMs();
        return POS_OK;
    }
    // A full queue does not refuse by itself: the post fails when some request in OUT reports
    // InOutQueueState(). If none does, the request is appended even beyond the limit.
    if (mode == 1 || m_out.items.size() >= m_outLimit.load()) {
        for (const POS_Request *r : m_out.items) {
            if (r->InOutQueueState())
                return POS_ERR_REFUSED;
        }
    }
    m_out.items.push_back(request);
    request->startTick = travek_proto::TickCountMs();
    return POS_OK;
}

// Accepts a new request or one that has completed. A completed one is taken out of IN and SALES
// and reset first, so that nothing of its previous run, such as values, read position, error code
// or used-up retries, shows in the next.
uint32_t POS_Device::PostRequest(POS_Request *request, uint8_t mode)
{
    {
        // A request may stand in OUT once. With two entries, freeing it through one would leave
        // the other pointing at freed memory.
        std::lock_guard<std::mutex> lock(m_out.mutex);
        if (std::find(m_out.items.begin(), m_out.items.end(), request) != m_out.items.end())
            return POS_ERR_REFUSED;
    }
    if (request->IsCompletedState()) {
        // Left in IN or SALES, it could be handed out as finished while it is being sent again.
        for (Queue *q : {&m_in, &m_sales}) {
            std::lock_guard<std::mutex> lock(q->mutex);
            q->items.remove(request);
        }
        // Without this, a wait on the new run would find the completion of the previous one.
        request->Latch().Rearm();
        request->replies.clear();
        request->readCursor = 0;
        request->errorCode.store(0);
        request->retries = DEFAULT_RETRIES;
    }
    request->postMode = mode;
    // Set before the request enters OUT, because SenderTurn picks requests by this state.
    request->SetState(REQUEST_POSTED);
    return post(request, mode);
}

// Marks a request that is sent or accepted for another transmission. It keeps its token and its
// place in OUT, and SenderTurn sends it once it is the first posted one. In any other state the
// call is refused and nothing changes.
uint32_t POS_Device::Repeat(POS_Request *request)
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    ENGINE_LOG(12, "POS_Device::Repeat") << "DEVICE: Begin repeat call. ";
    const uint32_t s = request->State();
    if (s != REQUEST_SENT && s != REQUEST_ACCEPTED) {
        ENGINE_LOG(12, "POS_Device::Repeat") << "DEVICE: Repeat call aborted on invalid state. ";
        return POS_ERR_REPEAT_REFUSED;
    }
    // The same bit that ProcessFrame sets for a replay after a CRC error; here the other flags are
    // kept.
    request->flags |= 0x0010;
    request->SetState(REQUEST_POSTED);
    ENGINE_LOG(12, "POS_Device::Repeat") << "DEVICE: Repeat call finished with success. ";
    return POS_OK;
}

// Puts a cancel command at the front of OUT and returns the first accepted request, which stays in
// OUT. Null has two meanings: nothing was executing, in which case the cancel command is queued
// all the same, or memory ran out.
POS_Request *POS_Device::CancelExecuting(POS_DeviceView *view)
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *executing = nullptr;
    for (POS_Request *r : m_out.items) {
        if (r->State() == REQUEST_ACCEPTED) {
            executing = r;
            break;
        }
    }
    POS_Request *cancel = nullptr;
    try {
        cancel = new POS_Request(view, CMD_CANCEL_EXECUTING, NextToken());
        // Mode 3 makes the reply handlers free the command, since no caller ever gets a pointer to
        // it.
        cancel->postMode = 3;
        cancel->SetState(REQUEST_POSTED);
        m_out.items.push_front(cancel);
    } catch (const std::bad_alloc &) {
        delete cancel;
        SetError(POS_ERR_NO_MEMORY);
        return nullptr;
    }
    return executing;
}

void POS_Device::RemoveMe(POS_Request *request)
{
    ENGINE_LOG(10, "POS_Device::RemoveMe") << "DEVICE: Called RemoveMe";
    // OUT has to come first. Requests move from OUT to the other queues, so searching IN before
    // OUT could miss one that moves in between. The request is unlinked, not freed.
    for (Queue *q : {&m_out, &m_in, &m_sales, &m_async}) {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->items.remove(request);
    }
}

// ---- queue queries -------------------------------------------------------

POS_Request *POS_Device::GetNextResponse(POS_DeviceView *view)
{
    ENGINE_LOG(10, "POS_Device::GetNextResponse") << "DEVICE: Called GetNextResponse";
    // IN is filled at the back, so the view gets its oldest finished request first. Taking it out
    // of the queue ensures that it is handed out once; replies of other views stay where they are.
    std::lock_guard<std::mutex> lock(m_in.mutex);
    for (auto it = m_in.items.begin(); it != m_in.items.end(); ++it) {
        if (ofView(*it, view, false)) {
            POS_Request *r = *it;
            m_in.items.erase(it);
            return r;
        }
    }
    return nullptr;
}

uint32_t POS_Device::GetRequestCount(POS_DeviceView *view, uint8_t all)
{
    ENGINE_LOG(10, "POS_Device::GetRequestCount") << "DEVICE: Called GetRequestCount";
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        for (const POS_Request *r : m_out.items)
            n += ofView(r, view, all != 0) ? 1 : 0;
    }
    ENGINE_LOG(10, "POS_Device::GetRequestCount") << "DEVICE: Found: " << n;
    return n;
}

uint32_t POS_Device::GetResponseCount(POS_DeviceView *view)
{
    ENGINE_LOG(10, "POS_Device::GetResponseCount") << "DEVICE: Called GetResponseCount";
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_in.mutex);
        for (const POS_Request *r : m_in.items)
            n += ofView(r, view, false) ? 1 : 0;
    }
    ENGINE_LOG(10, "POS_Device::GetResponseCount") << "DEVICE: Found: " << n;
    return n;
}

// Pass lock as false when the caller already holds OUT's mutex, as SenderTurn does, because a
// std::mutex must not be locked twice by one thread. A null view counts the requests of all views.
uint32_t POS_Device::GetSentRequestCount(POS_DeviceView *view, bool lock)
{
    ENGINE_LOG(10, "POS_Device::GetSentRequestCount") << "DEVICE: Called GetSentRequestCount";
    std::unique_lock<std::mutex> guard(m_out.mutex, std::defer_lock);
    if (lock)
        guard.lock();
    uint32_t n = 0;
    // Accepted requests are not counted, so the device's acceptance makes room for another frame.
    for (const POS_Request *r : m_out.items)
        n += (r->State() == REQUEST_SENT && ofView(r, view, view == nullptr)) ? 1 : 0;
    ENGINE_LOG(10, "POS_Device::GetSentRequestCount") << "DEVICE: Found: " << n;
    return n;
}

// Looks at the queue, then sleeps for up to 50 ms, until the deadline passes. A wait of 120 ms
// looks at about 0, 50, 100 and 120 ms; a wait of 0 returns null without looking.
POS_Request *POS_Device::PopAsyncQueue(POS_DeviceView *view, uint32_t milliseconds)
{
    ENGINE_LOG(10, "POS_Device::PopAsyncQueue") << "DEVICE: Called AsyncPop";
    if (milliseconds == 0)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_async.mutex);
            if (!m_async.items.empty()) {
                POS_Request *r = m_async.items.front();
                m_async.items.pop_front();
                // Items in ASYNC are shared by all views. The one that takes an item becomes its
                // view, whose later calls and closing then apply to it.
                r->link = view->Link();
                ENGINE_LOG(10, "POS_Device::PopAsyncQueue") << "DEVICE: Found Async Item";
                return r;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                   std::chrono::milliseconds(50)));
    }
    ENGINE_LOG(10, "POS_Device::PopAsyncQueue") << "DEVICE: Async Pop Timeout";
    return nullptr;
}

// Unlike PopAsyncQueue it looks at least once, even for 0 ms, and takes just the view's own items.
// The wait is counted in sleeps of 10 ms: 35 ms goes 35, 25, 15, 5, which makes four looks.
POS_Request *POS_Device::PopSalesQueue(POS_DeviceView *view, uint32_t milliseconds)
{
    ENGINE_LOG(10, "POS_Device::PopSalesQueue") << "DEVICE: Called SalesPopSales";
    int64_t remaining = milliseconds;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_sales.mutex);
            for (auto it = m_sales.items.begin(); it != m_sales.items.end(); ++it) {
                if (ofView(*it, view, false)) {
                    POS_Request *r = *it;
                    m_sales.items.erase(it);
                    ENGINE_LOG(10, "POS_Device::PopSalesQueue") << "DEVICE: Found Sales Item";
                    return r;
                }
            }
        }
        if (remaining <= 10)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        remaining -= 10;
    }
    ENGINE_LOG(10, "POS_Device::PopSalesQueue") << "DEVICE: Sales Item Timeout";
    return nullptr;
}

uint32_t POS_Device::getAsyncQueueLength()
{
    ENGINE_LOG(10, "POS_Device::getAsyncQueueLength") << "DEVICE: Called AsyncQueueLength";
    std::lock_guard<std::mutex> lock(m_async.mutex);
    return static_cast<uint32_t>(m_async.items.size());
}

uint32_t POS_Device::getSalesQueueLength(POS_DeviceView *view, uint8_t all)
{
    ENGINE_LOG(10, "POS_Device::getSalesQueueLength") << "DEVICE: Called SalesQueueLength";
    std::lock_guard<std::mutex> lock(m_sales.mutex);
    uint32_t n = 0;
    for (const POS_Request *r : m_sales.items)
        n += ofView(r, view, all != 0) ? 1 : 0;
    return n;
}

// Deletes matching requests from OUT; postedOnly spares those already sent or accepted. Pointers
// that callers still hold to deleted requests become invalid, and a late reply to one matches no
// token and is ignored.
uint32_t POS_Device::purgeOut(POS_DeviceView *view, uint8_t all, bool postedOnly)
{
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        for (auto it = m_out.items.begin(); it != m_out.items.end();) {
            if (ofView(*it, view, all != 0) && (!postedOnly || (*it)->State() == REQUEST_POSTED)) {
                delete *it;
                it = m_out.items.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
    }
    return n;
}

uint32_t POS_Device::PurgeAll(POS_DeviceView *view, uint8_t all)
{
    ENGINE_LOG(10, "POS_Device::PurgeAll") << "DEVICE: Called PendingQueuePurge";
    const uint32_t n = purgeOut(view, all, false);
    ENGINE_LOG(10, "POS_Device::PurgeAll") << "DEVICE: Purged: " << n;
    return POS_OK;
}

uint32_t POS_Device::PurgePending(POS_DeviceView *view, uint8_t all)
{
    ENGINE_LOG(10, "POS_Device::PurgePending") << "DEVICE: Called PendingQueuePurge";
    const uint32_t n = purgeOut(view, all, true);
    ENGINE_LOG(10, "POS_Device::PurgePending") << "DEVICE: Purged: " << n;
    return POS_OK;
}

uint32_t POS_Device::purgeAsyncQueue()
{
    ENGINE_LOG(10, "POS_Device::purgeAsyncQueue") << "DEVICE: Called AsyncQueuePurge";
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_async.mutex);
        for (POS_Request *r : m_async.items)
            delete r;
        // Counted before clear(), while the list still holds the deleted pointers.
        n = static_cast<uint32_t>(m_async.items.size());
        m_async.items.clear();
    }
    ENGINE_LOG(10, "POS_Device::purgeAsyncQueue") << "DEVICE: Purged: " << n;
    return POS_OK;
}

// Frees finished sales requests of the view, or of all views. Those still in OUT are untouched and
// can arrive in SALES afterwards.
uint32_t POS_Device::purgeSalesQueue(POS_DeviceView *view, uint8_t all)
{
    ENGINE_LOG(10, "POS_Device::purgeSalesQueue") << "DEVICE: Called SalesQueuePurge";
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_sales.mutex);
        for (auto it = m_sales.items.begin(); it != m_sales.items.end();) {
            if (ofView(*it, view, all != 0)) {
                delete *it;
                it = m_sales.items.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
    }
    ENGINE_LOG(10, "POS_Device::purgeSalesQueue") << "DEVICE: Purged: " << n;
    return POS_OK;
}

// ---- statistics ------------------------------------------------------------

void POS_Device::AddSent(uint32_t frames, uint64_t bytes)
{
    m_framesSent.fetch_add(frames);
    m_bytesSent.fetch_add(static_cast<uint32_t>(bytes));
}

POS_Device::Statistics POS_Device::Stats() const
{
    // The counters are read one after the other, so the set may mix values from just before and
    // just after a frame.
    return {m_framesSent.load(),     m_bytesSent.load(),      m_bytesReceived.load(),
            m_bytesDropped.load(),   m_framesReceived.load(), m_framesCompleted.load()};
}

size_t POS_Device::OutQueueSize()
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    return m_out.items.size();
}

size_t POS_Device::InQueueSize()
{
    std::lock_guard<std::mutex> lock(m_in.mutex);
    return m_in.items.size();
}

size_t POS_Device::SalesQueueSize()
{
    std::lock_guard<std::mutex> lock(m_sales.mutex);
    return m_sales.items.size();
}

// Copies token and command, so the result stays valid after the requests themselves are freed.
std::vector<std::pair<uint32_t, uint16_t>> POS_Device::OutQueueSnapshot()
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (const POS_Request *r : m_out.items)
        out.emplace_back(r->token, r->command);
    return out;
}

// Returns a copy taken under the mutex, so one frame is built or parsed with a method and key that
// belong together even if a setup reply arrives meanwhile.
Scrambling POS_Device::CurrentScrambling() const
{
    std::lock_guard<std::mutex> lock(m_scrambleMutex);
    return m_scrambling;
}

// ---- receiving -------------------------------------------------------------

void POS_Device::ProcessRecvBytes(const uint8_t *bytes, size_t count)
{
    m_bytesReceived.fetch_add(static_cast<uint32_t>(count));
    // Chunks need not match frames: a frame may span several calls, and one call may bring several
    // frames.
    AppendBytes(m_recv, bytes, count);
    ENGINE_LOG(14, "POS_Device::ProcessRecvBytes")
        << "DEVICE: Data received : " << travek_proto::HexDump(bytes, count, travek_proto::DumpStyle::Plain);
    // Go on while the cutter makes progress: noise removed up to a DLE ETX
    // may be followed by a complete frame in the same chunk.
    for (;;) {
        CutResult cut = ExtractFrame(m_recv);
        if (cut.dropped) {
            ENGINE_LOG(14, "POS_Device::ProcessRecvBytes") << "DEVICE: Dropped recv bytes : " << cut.dropped;
            m_bytesDropped.fetch_add(static_cast<uint32_t>(cut.dropped));
        }
        if (cut.frame) {
            TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_FRAMES, 6, "POS_Device::ProcessRecvBytes")
                << "FRAME Received : "
                << travek_proto::HexDump(cut.frame->data(), cut.frame->size(), travek_proto::DumpStyle::Received);
            // Handled before the next frame is cut, because a setup reply changes the scrambling
            // for the frames behind it in the same chunk.
            ProcessFrame(cut.frame->data(), cut.frame->size());
            // Counts every frame that was cut, including those ProcessFrame could not read.
            m_framesReceived.fetch_add(1);
        }
        if (!cut.changed)
            break;
    }
}

// Needs OUT's mutex held by the caller, and the pointer is good only while it stays held, since
// purges and replies may delete the request afterwards. Null when no request has the token.
POS_Request *POS_Device::findOutLocked(uint32_t token)
{
    for (POS_Request *r : m_out.items) {
        if (r->token == token)
            return r;
    }
    return nullptr;
}

// Parses one frame into a temporary reply and passes it on by its code word. Error replies and
// completions count as completed frames even when no request matches them; accept, setup and card
// replies do not count.
void POS_Device::ProcessFrame(const uint8_t *frame, size_t length)
{
    POS_Request reply;
    const int rc = ParseFrame(reply, frame, length, CurrentScrambling());
    if (rc == PARSE_CRC) {
        ENGINE_LOG(14, "POS_Device::ProcessFrame") << "DEVICE: CRC Error detected.";
        std::lock_guard<std::mutex> lock(m_out.mutex);
        // The token comes from a frame that failed its check, so it may match nothing; then
        // nothing is sent again.
        if (POS_Request *r = findOutLocked(reply.token)) {
            r->SetState(REQUEST_POSTED);
            // Replaces all flag bits, the scrambling bit included; BuildFrame sets that one again
            // if a method is in effect.
            r->flags = 0x0010;
            m_out.items.remove(r);
            m_out.items.push_front(r);
            ENGINE_LOG(14, "POS_Device::ProcessFrame") << "DEVICE: CRC Error detected - frame replay sent.";
        }
    }
    // A CRC error ends here as well, after its request was put back for sending.
    if (rc != PARSE_OK) {
        ENGINE_LOG(14, "POS_Device::ProcessFrame") << "DEVICE: Frame is unreadable.: " << rc;
        return;
    }
    ENGINE_LOG(14, "POS_Device::ProcessFrame")
        << "DEVICE: Frame is an answer to: ." << reply.token << " with code: " << reply.command
        << " and fields: " << reply.replies.size();
    switch (reply.command) {
    case REPLY_ACCEPTED:
        processAccept(reply);
        break;
    case REPLY_ERROR:
        processError(reply);
        m_framesCompleted.fetch_add(1);
        break;
    case REPLY_CRYPT:
        processCrypt(reply);
        break;
    case REPLY_CARD:
        processCard(reply);
        break;
    default:
        processComplete(reply);
        m_framesCompleted.fetch_add(1);
        break;
    }
}

void POS_Device::processAccept(POS_Request &reply)
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *r = findOutLocked(reply.token);
    if (!r) {
        ENGINE_LOG(14, "POS_Device::ProcessAccept") << "DEVICE: Command accepted but not in queue??";
        return;
    }
    // The request stays in OUT for its final reply. From now on CancelExecuting can find it.
    r->SetState(REQUEST_ACCEPTED);
    ENGINE_LOG(14, "POS_Device::ProcessAccept") << "DEVICE: Command accepted :" << reply.token;
}

void POS_Device::processComplete(POS_Request &reply)
{
    ENGINE_LOG(12, "POS_Device::ProcessComplete") << "DEVICE: Start processing command complete";
    // Done before the token is looked up, so the end of a long command also ends the busy period
    // when its request was purged or its view closed.
    if (IsLongCommand(reply.command)) {
        ENGINE_LOG(12, "POS_Device::ProcessComplete") << "DEVICE: Long command finished ";
        m_longExecuting.store(false);
        m_ready.store(true);
    }
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *r = findOutLocked(reply.token);
    if (!r) {
        ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Command finished but not in queue??";
        return;
    }
    // A token match is not enough: the code word must repeat the command. On a mismatch the
    // request stays in OUT unchanged.
    if (reply.command != r->command) {
        ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Command completed, but token differs from sent!!!";
        return;
    }
    m_lastCommand = r->command;
    m_lastToken = r->token;
    m_lastExecError = 0;
    if (r->command == CMD_WAITSTATUSGET) {
        ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Received WAITSTATUSGET.";
        const uint8_t busy = reply.replies.size() > 0 ? reply.replies[0].GetByte() : 0;
        if (busy != 0) {
            // Code 3 from the device becomes 32 + 3 = 35; a missing second value leaves 32.
            const uint32_t code = POS_ERR_DEVICE_BUSY_BASE + (reply.replies.size() > 1 ? reply.replies[1].GetWord() : 0);
            SetError(code);
            m_ready.store(false);
            ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Device is busy working - code: " << code;
        } else {
            uint32_t current = GetError();
            // Clears a stored busy code from 32 to 47 and nothing else: 35 becomes 0, while 65539
            // stays. If another thread changes the error meanwhile, the exchange fails, reloads
            // current and the range is tested again, so a new error is not lost.
            while (current >= 32 && current <= 47 && !m_error.compare_exchange_weak(current, 0)) {
            }
            ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Device is not busy ";
            m_ready.store(true);
        }
    }
    ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Command completed";
    ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Command post mode: " << static_cast<int>(r->postMode);
    // Mode 3 requests are freed whatever the reply holds, mode 2 requests only when it brings no
    // values. Others are kept with their values for the caller.
    if (r->postMode == 3 || (r->postMode == 2 && reply.replies.empty())) {
        ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: AUTOCLEAR Request for Data Object";
        m_out.items.remove(r);
        delete r;
    } else {
        for (auto &v : reply.replies)
            r->replies.push_back(std::move(v));
        reply.replies.clear();
        const bool sales = r->command == CMD_SALES;
        {
            // The queue is chosen by command: sales go to SALES for PopSalesQueue, everything else
            // to IN for GetNextResponse.
            Queue &target = sales ? m_sales : m_in;
            std::lock_guard<std::mutex> inLock(target.mutex);
            target.items.push_back(r);
        }
        ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Request state changed to COMPLETED";
        m_out.items.remove(r);
        // Comes after the values were moved and the request left OUT, so nobody sees COMPLETED on
        // a request whose values are still missing.
        r->SetState(REQUEST_COMPLETED);
        if (!sales) {
            ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Request moved form OUT queue to IN queue";
        }
    }
    ENGINE_LOG(14, "POS_Device::ProcessComplete") << "DEVICE: Request reception completed.";
}

void POS_Device::processError(POS_Request &reply)
{
    ENGINE_LOG(8, "POS_Device::ProcessError") << "DEVICE: Error response for command :" << reply.token;
    // The four values are read by position below, so any other count is refused before the first
    // access.
    if (reply.replies.size() != 4) {
        ENGINE_LOG(8, "POS_Device::ProcessError") << "DEVICE: Error response with invalid field count! ";
        return;
    }
    const uint16_t command = reply.replies[0].GetWord();
    const uint16_t transErr = reply.replies[1].GetWord();
    const uint16_t execErr = reply.replies[2].GetWord();
    const uint16_t other = reply.replies[3].GetWord();
    ENGINE_LOG(8, "POS_Device::ProcessError") << "DEVICE: Dump error data: [cmdid] " << command << " [trans] "
                                              << transErr << " [exec] " << execErr << " [other] " << other;
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *r = findOutLocked(reply.token);
    if (!r) {
        ENGINE_LOG(14, "POS_Device::ProcessError") << "DEVICE: Command finished but not in queue??";
        return;
    }
    if (command != r->command) {
        ENGINE_LOG(14, "POS_Device::ProcessError") << "DEVICE: Command error-completed, but token differs from sent!!!";
        return;
    }
    // Unlike in processComplete, the busy period ends only after token and command have matched a
    // request in OUT.
    if (IsLongCommand(command)) {
        ENGINE_LOG(12, "POS_Device::ProcessError") << "DEVICE: Long command finished ";
        m_longExecuting.store(false);
        m_ready.store(true);
    }
    m_lastCommand = reply.command;
    m_lastToken = reply.token;
    m_lastExecError = execErr;
    ENGINE_LOG(14, "POS_Device::ProcessError") << "DEVICE: Command error completed";
    // With retries at 5 the request is sent again five times; the sixth such error finds the
    // counter at 0 and falls through to completion with an error.
    if (IsRetriedTransmissionError(transErr) && r->retries > 0) {
        // The counter stops at 0, so a request re-posted later does not
        // retry for ever.
        --r->retries;
        r->SetState(REQUEST_POSTED);
        m_out.items.remove(r);
        m_out.items.push_front(r);
        ENGINE_LOG(14, "POS_Device::ProcessError") << "DEVICE: Repeating PUSH after CRC ERROR";
        return;
    }
    // Mode 2 is not freed here: its error values go to IN, where the view can collect them.
    if (r->postMode == 3) {
        ENGINE_LOG(14, "POS_Device::ProcessError") << "DEVICE: AUTOCLEAR Request for Error Object";
        m_out.items.remove(r);
        delete r;
        return;
    }
    // The caller finds the command and the three error numbers as ordinary reply values.
    for (auto &v : reply.replies)
        r->replies.push_back(std::move(v));
    reply.replies.clear();
    {
        std::lock_guard<std::mutex> inLock(m_in.mutex);
        m_in.items.push_back(r);
    }
    m_out.items.remove(r);
    // Last step again, once the error values are stored and the request is out of OUT.
    r->SetState(REQUEST_COMPLETED_ERROR);
}

// Takes over the scrambling the device announces, a method and a key text. Method 1 with "A55A"
// means XOR with A5 and 5A in turn. The reply itself was still parsed with the earlier setting;
// the new one applies from the next frame built or parsed.
void POS_Device::processCrypt(POS_Request &reply)
{
    if (reply.replies.size() < 2) {
        ENGINE_LOG(14, "POS_Device::ProcessCrypt") << "DEVICE: Invalid crypto request";
        return;
    }
    ENGINE_LOG(14, "POS_Device::ProcessCrypt") << "DEVICE: Crypto method set";
    const uint16_t method = reply.replies[0].GetByte();
    const auto text = reply.replies[1].GetText(',');
    const auto key = DecodeHexKey(text.value_or(std::string()));
    if (!key) {
        ENGINE_LOG(14, "POS_Device::ProcessCrypt") << "DEVICE: Key decode error";
    }
    // Method and key change under one lock, so CurrentScrambling() cannot return the new method
    // with the old key.
    std::lock_guard<std::mutex> lock(m_scrambleMutex);
    m_scrambling.method = method;
    m_scrambling.key = key.value_or(std::vector<uint8_t>());
}

void POS_Device::processCard(POS_Request &)
{
    // No operation enables delivery of card data to the host.
    ENGINE_LOG(14, "POS_Device::ProcessCard") << "DEVICE: Card info received";
    ENGINE_LOG(14, "POS_Device::ProcessCard") << "DEVICE: Card info discarded due to TRAVEK_EVENT_DISABLE";
}

// ---- sending ---------------------------------------------------------------

void POS_Device::failLocked(POS_Request *request, uint32_t code)
{
    // Needs OUT's mutex held by the caller. Ends a request that could not be sent much as an error
    // reply would, except that the reason is in errorCode and no reply values are added.
    m_out.items.remove(request);
    request->errorCode.store(code);
    {
        std::lock_guard<std::mutex> inLock(m_in.mutex);
        m_in.items.push_back(request);
    }
    request->SetState(REQUEST_COMPLETED_ERROR);
}

// Frees the sender's own status queries that were sent over two seconds ago without a final reply.
// Requests made by callers are left alone, however old. OUT's mutex must be held.
void POS_Device::dropStaleStatusQueriesLocked()
{
    const uint32_t now = travek_proto::TickCountMs();
    for (auto it = m_out.items.begin(); it != m_out.items.end();) {
        POS_Request *r = *it;
        const uint32_t s = r->State();
        // The unsigned difference stays right when the tick counter wraps: 0x00000010 - 0xFFFFFFF0
        // is 32 ms.
        if (r->senderMade && (s == REQUEST_SENT || s == REQUEST_ACCEPTED)
            && now - r->sentTick > kStatusQueryMaxWaitMs) {
            delete r;
            it = m_out.items.erase(it);
        } else {
            ++it;
        }
    }
}

// One step of the sending loop: sends at most one frame and returns the pause in milliseconds
// before the next step. OUT stays locked throughout, the send included, so posting callers and
// reply handling wait until link.Send returns.
int POS_Device::SenderTurn(travek_proto::ByteLink &link)
{
    const travek_proto::TransportProfile &prof = link.Profile();
    std::lock_guard<std::mutex> lock(m_out.mutex);
    dropStaleStatusQueriesLocked();
    POS_Request *request = nullptr;
    bool statusQueued = false;
    // Runs through the whole queue even after a request is found, because a status query of the
    // sender may stand anywhere in it.
    for (POS_Request *r : m_out.items) {
        if (r->senderMade)
            statusQueued = true;
        if (!request && r->State() == REQUEST_POSTED)
            request = r;
    }
    if (!request)
        return prof.idleSleepMs;
    TRAVEK_DEBUG(m_debug, prof.channel, 10, prof.runName)
        << prof.upperPrefix << "Got a frame: " << request->command << ", TOKEN: " << request->token;

    const uint16_t command = request->command;
    // While the device is not ready, only the status query and the cancel command go out; for
    // others the sender polls the status until a reply sets m_ready again. Command 9 waits too,
    // although it is immediate.
    if (command != CMD_WAITSTATUSGET && command != CMD_CANCEL_EXECUTING && !m_ready.load()
        && !m_skipBusyWait.load()) {
        TRAVEK_DEBUG(m_debug, prof.channel, 8, prof.runName) << prof.upperPrefix << "Resheduling WAITSTATUSGET";
        // One sender-made status query at a time: a device that never
        // answers must not make OUT grow.
        if (!statusQueued) {
            auto *query = new POS_Request(nullptr, CMD_WAITSTATUSGET, NextToken());
            // Made without a view, the query takes the link of the request it is holding the line
            // for.
            query->link = request->link;
            // No caller knows this query, so its reply has to free it.
            query->postMode = 3;
            query->senderMade = true;
            query->SetState(REQUEST_POSTED);
            // At the front it is chosen in the next turn, and as command 8 it passes the busy
            // check that stopped the other request.
            m_out.items.push_front(query);
        }
        return prof.statusSleepMs;
    }
    if (!IsImmediateCommand(command)) {
        // The false argument is essential: this thread already holds OUT's mutex.
        if (GetSentRequestCount(nullptr, false) > m_inFlightLimit.load()) {
            TRAVEK_DEBUG(m_debug, prof.channel, 4, prof.runName)
                << prof.logPrefix << "Too many commands already sent to device, will try later";
            return prof.inFlightSleepMs;
        }
    } else {
        TRAVEK_DEBUG(m_debug, prof.channel, 4, prof.runName)
            << prof.logPrefix << "skip request queue length check for immediate commands";
    }
    TRAVEK_DEBUG(m_debug, prof.channel, 10, prof.runName)
        << prof.logPrefix << "Sending frame CMD: " << command << ", TOKEN: " << request->token;

    // Built anew for each attempt, so a repeated request uses its current flags and the scrambling
    // now in effect.
    const std::vector<uint8_t> frame = BuildFrame(*request, CurrentScrambling());
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_FRAMES, 6, prof.sendName)
        << "FRAME Sent: " << travek_proto::HexDump(frame.data(), frame.size(), travek_proto::DumpStyle::Sent);
    if (frame.empty()) {
        TRAVEK_DEBUG(m_debug, prof.channel, 4, prof.sendName) << prof.logPrefix << prof.emptyFrameText;
        // A value did not serialize or the fields were too long. Trying again would give the same
        // result, so the request is completed with an error instead of blocking those behind it.
        failLocked(request, POS_ERR_NO_VALUE);
        return 0;
    }
    // Set before the send because processComplete clears it without waiting for OUT. If the reply
    // to a long command comes that fast, the check after the send finds false and does not mark
    // the device busy again.
    if (prof.setsBusyFlags)
        m_longExecuting.store(IsLongCommand(command));
    const uint32_t sendStart = travek_proto::TickCountMs();
    const travek_proto::ByteLink::SendResult result = link.Send(frame.data(), frame.size());
    switch (result.outcome) {
    case travek_proto::ByteLink::Outcome::Sent:
        request->sentTick = travek_proto::TickCountMs();
        request->SetState(REQUEST_SENT);
        // The device stays not ready until the long command's reply or a status reply without busy
        // sets m_ready again.
        if (prof.setsBusyFlags && m_longExecuting.load())
            m_ready.store(false);
        TRAVEK_DEBUG(m_debug, prof.channel, 10, prof.sendName) << prof.logPrefix << "Frame sent.";
        // A send that held OUT for long gives the waiting callers a turn.
        if (request->sentTick - sendStart > 100)
            return 1;
        break;
    case travek_proto::ByteLink::Outcome::NotSent:
        // The request keeps its posted state and its place, so a later turn tries it again.
        break;
    case travek_proto::ByteLink::Outcome::Failed:
        failLocked(request, result.code);
        // A failed send may have held OUT for the whole send time-out: give
        // the callers waiting for it a turn before the next attempt.
        return 1;
    }
    return 0;
}

} // namespace travek_cash

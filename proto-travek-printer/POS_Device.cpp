/*
 * Runs the request and reply traffic of one fiscal printer. Requests enter the OUT queue; the
 * transport's sender turn transmits the first posted one and leaves it queued as sent. Received
 * bytes are cut into frames, and a frame's token finds its request, which then moves to the IN
 * queue, goes back for a retry or is freed. Opening the first view opens the hardware and closing
 * the last one closes it, while a checker thread posts status requests through the same queue.
 * Status replies update atomic fields, and a change is signalled to the host after the queue lock
 * is released.
 */
#include "POS_Device.h"

#include "HandleLink.h"
#include "HexDump.h"
#include "POS_DeviceChecker.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "PrinterNumbers.h"
#include "ProtoTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace travek_printer {

namespace {

// Expands to an expression that uses m_debug, so it works only inside members of POS_Device.
#define ENGINE_LOG(level, name) TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_ENGINE, (level), (name))

// Thresholds of the engine's lines.
constexpr uint32_t kFailure = 4;
constexpr uint32_t kRequest = 10;
constexpr uint32_t kDetail = 14;
constexpr uint32_t kFrames = 6;

// Tokens run from 0 to 9999 and then start again.
constexpr uint16_t kTokenRange = 10000;

// The tick count seeds the generator, so runs begin at different tokens. NextToken adds one before
// it returns, so a start of 41 makes 42 the first token handed out.
uint32_t initialToken()
{
    std::minstd_rand gen(travek_proto::TickCountMs());
    std::uniform_int_distribution<uint32_t> dist(0, kTokenRange - 1);
    return dist(gen);
}

// The integer value of a reply's text, as the printer writes it; 0 for
// none. Overlong digits saturate instead of overflowing.
int64_t integerOf(const std::string &text)
{
    // Parsing takes one optional sign and then digits up to the first other character: "-12x"
    // gives -12, and a text that starts with a space gives 0.
    const char *p = text.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The cap is tested after each digit, so v is at most 4294967295 before the next
        // multiplication and the 64-bit value cannot overflow. "99999999999" ends as 4294967295.
        if (v > 0xFFFFFFFFLL) {
            v = 0xFFFFFFFFLL;
            break;
        }
    }
    return negative ? -v : v;
}

// With duplicate names the first one wins. The result points into the given values, so it is good
// only while they are left unchanged; null tells a missing name from an empty text.
const std::string *valueOf(const TextValues &values, const char *name)
{
    for (const auto &v : values)
        if (v.first == name)
            return &v.second;
    return nullptr;
}

// A missing name, an empty text, "0", "N" and "n" count as false. Other texts are true, so "1" and
// "Y" are, and so is "00".
bool flagValue(const TextValues &values, const char *name)
{
    const std::string *v = valueOf(values, name);
    return v && !v->empty() && *v != "0" && *v != "N" && *v != "n";
}

// Only these codes make processError send the request again. With other codes, or with no retries
// left, the request ends.
bool isRetriedError(uint32_t code)
{
    return code == POS_PRINTER_ERROR_BASE + 5 || code == POS_PRINTER_ERROR_BASE + 9
           || code == POS_PRINTER_ERROR_BASE + 11 || code == POS_PRINTER_ERROR_BASE + 14;
}

} // namespace

CheckerClock CheckerClock::System()
{
    CheckerClock c;
    // The steady clock does not follow changes of the wall clock, so a period measured with it
    // stays right. Its values mean something only as differences.
    c.nowSeconds = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    c.waitTick = [](travek_proto::LightThread &checker) { return checker.SleepUnlessStopped(250); };
    return c;
}

// No thread starts here: the checker is made by OpenDevice, with the polling period and the clock
// that are set by then.
POS_Device::POS_Device()
    : POS_DeviceBase(Kind::Device, Parameters::None), m_token(initialToken()), m_maxQueue(DEFAULT_MAX_QUEUE_LENGTH),
      m_pollingPeriod(DEFAULT_POLLING_PERIOD), m_maxSent(DEFAULT_MAX_SENT_FRAMES), m_clock(CheckerClock::System())
{
}

POS_Device::~POS_Device()
{
    // The checker must end first, because its tick locks the OUT queue and adds requests to it. If
    // a derived destructor has already stopped it, this call finds no checker and returns.
    StopChecker();
    // Only with views still open (the exported functions refuse that): their
    // links are cut, so their requests and their views' calls through a
    // link never reach the freed device.
    std::vector<POS_DeviceView *> open;
    {
        std::lock_guard<std::mutex> lock(m_viewsMutex);
        open.swap(m_views);
    }
    for (POS_DeviceView *view : open)
        view->Link()->Cut([this](POS_DeviceView *closing) { detachLocked(closing->Link().get()); });
    // Both queue locks are taken in the order OUT, then IN, as in detachLocked and completeLocked.
    // The reverse order could deadlock with them.
    std::lock_guard<std::mutex> out(m_out.mutex);
    std::lock_guard<std::mutex> in(m_in.mutex);
    size_t purged = 0;
    for (POS_Request *r : m_live) {
        if (r->libraryMade || r->libraryOwned) {
            // Counts only requests that were still in the OUT queue, so the logged number can be
            // lower than the number of requests freed here.
            purged += r->inOutQueue ? 1 : 0;
            delete r;
        } else {
            // The application's requests are never freed here.
            r->viewClosed = true;
            r->inOutQueue = false;
        }
    }
    m_live.clear();
    m_out.items.clear();
    m_in.items.clear();
    ENGINE_LOG(kRequest, "POS_Device::~POS_Device") << "DEVICE: Purged: " << purged;
}

// Can be called more than once: the first call takes the checker out of the member, and later
// calls find null and return.
void POS_Device::StopChecker()
{
    std::unique_ptr<POS_DeviceChecker> checker;
    {
        // The mutex covers only the swap. Joining happens after it is released, so waiting for the
        // thread does not block callers that need the views mutex.
        std::lock_guard<std::mutex> lock(m_viewsMutex);
        checker.swap(m_checker);
    }
    if (!checker)
        return;
    ENGINE_LOG(kRequest, "POS_Device::~POS_Device") << "DEVICE_CHECKER: Signalling the checker thread";
    // The stop request has to come before the join, which would otherwise wait for a loop that
    // nobody told to end.
    checker->RequestStop();
    checker->Join();
    ENGINE_LOG(kRequest, "POS_Device::~POS_Device") << "DEVICE_CHECKER: The checker thread wait done";
}

travek_proto::TransportPolicy POS_Device::PolicyFor(const travek_proto::TransportProfile &profile)
{
    travek_proto::TransportPolicy p;
    p.profile = profile;
    // The callback holds a plain pointer to this device, so the policy must not be used after the
    // device is gone.
    p.maxSentFrames = [this](int32_t limit) { SetMaxSentFrames(limit); };
    return p;
}

// ---- parameters ------------------------------------------------------------

uint32_t POS_Device::SetDeviceParam(uint32_t id, void *value)
{
    // The type behind value depends on the id. A null pointer gives POS_ERR_BAD_VALUE, while a
    // zero limit or period gives POS_ERR_BAD_PARAM and leaves the old setting in place.
    switch (id) {
    case PARAM_MAX_QUEUE_LENGTH: {
        if (!value)
            return POS_ERR_BAD_VALUE;
        const uint32_t limit = *static_cast<const uint32_t *>(value);
        if (limit == 0)
            return POS_ERR_BAD_PARAM;
        // Takes effect with the next post, which reads the limit again. Requests already queued
        // stay, even if they are more than the new limit.
        m_maxQueue.store(limit);
        return POS_OK;
    }
    case PARAM_POLLING_PERIOD: {
        if (!value)
            return POS_ERR_BAD_VALUE;
        const int32_t period = *static_cast<const int32_t *>(value);
        if (period == 0)
            return POS_ERR_BAD_PARAM;
        // Stored before the lock is taken, so no period is lost while OpenDevice runs: either it
        // reads the new value for its checker, or this call waits for it and then finds that
        // checker below.
        m_pollingPeriod.store(period);
        std::lock_guard<std::mutex> lock(m_viewsMutex);
        if (m_checker)
            m_checker->SetPeriod(period);
        return POS_OK;
    }
    case PARAM_SIGNAL_MODE:
    case PARAM_SIGNAL_WINDOW:
    case PARAM_SIGNAL_MESSAGE:
    case PARAM_SIGNAL_EVENT:
    case PARAM_SIGNAL_CALLBACK:
    case PARAM_SIGNAL_USER:
        return setSignalParam(id, value);
    default:
        return POS_ERR_BAD_PARAM;
    }
}

// One call sets one field under the signal mutex, so a status change between two calls sees a mix
// of old and new fields. A host that sets the mode last avoids signals from a half-filled set.
uint32_t POS_Device::setSignalParam(uint32_t id, void *value)
{
    if (!value)
        return POS_ERR_BAD_VALUE;
    std::lock_guard<std::mutex> lock(m_signalMutex);
    switch (id) {
    case PARAM_SIGNAL_MODE: {
        const uint32_t mode = *static_cast<const uint32_t *>(value);
        // An unknown mode is refused before anything is stored, so the earlier mode stays in
        // force.
        if (mode != SIGNAL_OFF && mode != SIGNAL_EVENT && mode != SIGNAL_MESSAGE && mode != SIGNAL_CALLBACK)
            return POS_ERR_BAD_VALUE;
        m_signal.mode = mode;
        break;
    }
    case PARAM_SIGNAL_WINDOW:
        m_signal.window = *static_cast<const int32_t *>(value);
        break;
    case PARAM_SIGNAL_MESSAGE:
        m_signal.message = *static_cast<const uint32_t *>(value);
        break;
    case PARAM_SIGNAL_EVENT:
        m_signal.event = *static_cast<const int32_t *>(value);
        break;
    case PARAM_SIGNAL_CALLBACK:
        m_signal.callback = *static_cast<const TravekPrinterStatusCallback *>(value);
        break;
    // Only PARAM_SIGNAL_USER gets here, since SetDeviceParam passes on just the six signal ids. As
    // with the callback, value is the address of the pointer to store, not the pointer itself.
    default:
        m_signal.user = *static_cast<void *const *>(value);
        break;
    }
    return POS_OK;
}

// ---- views -------------------------------------------------------------------

POS_DeviceView *POS_Device::OpenDevice()
{
    // Held while the hardware opens, so two simultaneous first opens cannot both open it, and a
    // close cannot run in between.
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    if (m_views.empty() && !DeviceRealOpen()) {
        // This library reports a failed open as 1; the cause is in the debug file.
        SetError(POS_ERR_NO_MEMORY);
        return nullptr;
    }
    // closeMe leaves the checker running, so opening again after the last close normally finds one
    // and starts no second thread.
    if (!m_checker) {
        ENGINE_LOG(kRequest, "POS_Device::OpenDevice") << "DEVICE_CHECKER: Starting status pooling thread";
        auto checker = std::make_unique<POS_DeviceChecker>(*this, m_pollingPeriod.load(), m_clock);
        try {
            // The checker becomes a member only once its thread runs. If Start throws, the local
            // pointer frees it, m_checker stays null and the view opens without polling.
            checker->Start();
            m_checker = std::move(checker);
        } catch (const std::system_error &e) {
            // Polling is tried again with the next open.
            ENGINE_LOG(kFailure, "POS_Device::OpenDevice") << "DEVICE_CHECKER: Could not start: " << e.what();
        }
    }
    // The smart pointer frees the view if adding it to the list throws. After release() the caller
    // owns it, and m_views keeps only a plain pointer.
    auto view = std::make_unique<POS_DeviceView>(this);
    m_views.push_back(view.get());
    return view.release();
}

// Returns false only when the hardware did not close; the view is then still open and must not be
// freed. An unknown view is logged and answered with true.
bool POS_Device::closeMe(POS_DeviceView *view)
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    const auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end()) {
        ENGINE_LOG(kFailure, "POS_Device::closeMe") << "DEVICE: Attempt to close non-existant view";
        return true;
    }
    // Removed first, so that an empty list below means this was the last view.
    m_views.erase(it);
    // Waits for the request calls through the view's link that are under
    // way; afterwards none reaches this device.
    const auto detach = [this](POS_DeviceView *closing) { detachLocked(closing->Link().get()); };
    if (!m_views.empty()) {
        view->Link()->Cut(detach);
        return true;
    }
    ENGINE_LOG(kRequest, "POS_Device::closeMe") << "DEVICE: All views removed, closing the hardware device.";
    // The hardware closes before the link is cut. A failed close can then put the view back with
    // its requests still attached, which a cut would have made impossible.
    const bool closed = DeviceRealClose();
    ENGINE_LOG(kRequest, "POS_Device::closeMe") << "DEVICE: Device closed. ";
    if (!closed) {
        // The view stays open, its requests as they were.
        m_views.push_back(view);
        writeStatisticsDump();
        return false;
    }
    // The dump no longer shows the closed view's requests.
    view->Link()->Cut(detach);
    writeStatisticsDump();
    return true;
}

size_t POS_Device::ViewCount() const
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    return m_views.size();
}

void POS_Device::SetCheckerClock(CheckerClock clock)
{
    // The mutex guards only the assignment. SenderTurn and NowSeconds read the clock without it,
    // so replacing it while the device works would race with them.
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    m_clock = std::move(clock);
}

bool POS_Device::CheckerStarted() const
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    return m_checker != nullptr;
}

int32_t POS_Device::CheckerPeriod() const
{
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    // 0 means that no checker exists.
    return m_checker ? m_checker->Period() : 0;
}

// ---- statistics --------------------------------------------------------------

POS_Device::Statistics POS_Device::Stats() const
{
    // Each counter is read on its own, so during traffic the six numbers may not belong to the
    // same instant.
    return Statistics{m_framesSent.load(),     m_bytesSent.load(),      m_bytesReceived.load(),
                      m_bytesDropped.load(),   m_framesReceived.load(), m_framesCompleted.load()};
}

void POS_Device::AddSent(uint32_t frames, uint64_t bytes)
{
    m_framesSent.fetch_add(frames);
    // The byte counters have 32 bits and wrap: 4294967295 plus 2 gives 1.
    m_bytesSent.fetch_add(static_cast<uint32_t>(bytes));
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

size_t POS_Device::LiveRequests()
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    return m_live.size();
}

std::vector<std::pair<uint16_t, std::string>> POS_Device::OutQueueSnapshot()
{
    // Tokens and commands are copied under the lock, so the result stays usable after the requests
    // are freed.
    std::lock_guard<std::mutex> lock(m_out.mutex);
    std::vector<std::pair<uint16_t, std::string>> out;
    for (const POS_Request *r : m_out.items)
        out.emplace_back(r->token, r->command);
    return out;
}

void POS_Device::dumpQueue(Queue &q, const char *name, const char *tag)
{
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_QUEUE_DUMP, kRequest, "POS_Device::closeMe")
        << "DEVICE: Begin " << name << " Queue Dump";
    // Lines are built under the queue's lock, because a request may be freed once it is released.
    // They are written afterwards, so writing does not hold up the queue.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        int index = 0;
        for (const POS_Request *r : q.items) {
            lines.push_back("DEVICE: " + std::string(tag) + " - Index: " + std::to_string(index++)
                            + ", Token: " + std::to_string(r->token) + ", Command=" + r->command
                            + ", Retry=" + std::to_string(r->retries) + ", State=" + std::to_string(r->State())
                            + ", Flags=" + std::to_string(r->flags) + ", Start Time: " + std::to_string(r->time));
        }
    }
    for (const auto &line : lines)
        TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_QUEUE_DUMP, kRequest, "POS_Device::closeMe") << line;
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_QUEUE_DUMP, kRequest, "POS_Device::closeMe")
        << "DEVICE: End " << name << " Queue Dump";
}

// The caller must hold neither queue lock: the size calls and dumpQueue take them, and a
// std::mutex cannot be locked twice by one thread. closeMe calls this under the views mutex, which
// comes earlier in the lock order.
void POS_Device::writeStatisticsDump()
{
    const Statistics s = Stats();
    const char *name = "POS_Device::closeMe";
    ENGINE_LOG(kRequest, name) << "DEVICE: Statistics Dump Started";
    ENGINE_LOG(kRequest, name) << "DEVICE: Frames sent       : " << s.framesSent;
    ENGINE_LOG(kRequest, name) << "DEVICE: Bytes sent        : " << s.bytesSent;
    ENGINE_LOG(kRequest, name) << "DEVICE: Bytes recv        : " << s.bytesReceived;
    ENGINE_LOG(kRequest, name) << "DEVICE: Bytes recv dropped: " << s.bytesDropped;
    ENGINE_LOG(kRequest, name) << "DEVICE: Frames recv       : " << s.framesReceived;
    ENGINE_LOG(kRequest, name) << "DEVICE: Frames completed  : " << s.framesCompleted;
    ENGINE_LOG(kRequest, name) << "DEVICE: Frames in Output queue  : " << OutQueueSize();
    ENGINE_LOG(kRequest, name) << "DEVICE: Frames in Input queue   : " << InQueueSize();
    // Tested up front so that the lines of both queues are not built when the channel would
    // discard them.
    if (m_debug.Enabled(DEBUG_CHANNEL_QUEUE_DUMP, kRequest)) {
        TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_QUEUE_DUMP, kRequest, name)
            << "DEVICE: Current internal Time:" << m_clock.nowSeconds();
        dumpQueue(m_out, "OUT", "OUTQ");
        dumpQueue(m_in, "IN", "INQ");
    }
    ENGINE_LOG(kRequest, name) << "DEVICE: Statistics Dump Stopped";
}

// ---- requests ----------------------------------------------------------------

uint16_t POS_Device::NextToken()
{
    // A plain atomic add would not wrap at the token range, hence the compare-and-swap loop. When
    // another thread got in first, current is reloaded and next is computed again, so two callers
    // do not get the same step. 9999 is followed by 0.
    uint32_t current = m_token.load();
    uint32_t next = 0;
    do {
        next = (current + 1) % kTokenRange;
    } while (!m_token.compare_exchange_weak(current, next));
    return static_cast<uint16_t>(next);
}

// The request is listed as live but is in no queue until it is posted. The smart pointer frees it
// if the insertion throws.
POS_Request *POS_Device::CreateRequest(POS_DeviceView *view, const std::string &command)
{
    auto request = std::make_unique<POS_Request>(view, command, NextToken());
    std::lock_guard<std::mutex> lock(m_out.mutex);
    m_live.insert(request.get());
    return request.release();
}

// Builds a request without a view that the library frees on completion. The caller still has to
// add it to m_live and post it, both under the OUT lock. The state is set here because postLocked
// does not set it.
POS_Request *POS_Device::makeStatusRequest(const char *command)
{
    auto request = std::make_unique<POS_Request>(nullptr, command, NextToken());
    request->libraryMade = true;
    request->libraryOwned = true;
    request->postMode = 3;
    request->SetState(REQUEST_POSTED);
    return request.release();
}

uint32_t POS_Device::post(POS_Request *request, uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    return postLocked(request, mode);
}

// The caller holds the OUT lock and has set the state to REQUEST_POSTED, since SenderTurn picks
// requests by that state. On refusal nothing in the request is changed here.
uint32_t POS_Device::postLocked(POS_Request *request, uint8_t mode)
{
    ENGINE_LOG(kRequest, "POS_Device::post") << "DEVICE: Posted request";
    ENGINE_LOG(kDetail, "POS_Device::post") << "DEVICE: Command post mode: " << static_cast<int>(mode);
    // These two go to the front and skip the checks below, also when the application posts them.
    // They cannot be refused, which is why the checker and processComplete ignore the result.
    if (request->command == "!sprn" || request->command == "!sdev") {
        m_out.items.push_front(request);
    } else {
        // Mode 1 is refused while any queued request is posted or sent; other modes are refused
        // for this only when the queue is full. With a limit of 3 and two requests waiting, mode 0
        // is accepted and mode 1 is not.
        if (mode == 1 || m_out.items.size() >= m_maxQueue.load()) {
            for (const POS_Request *r : m_out.items) {
                const uint32_t s = r->State();
                if (s == REQUEST_POSTED || s == REQUEST_SENT)
                    return POS_ERR_REFUSED;
            }
        }
        m_out.items.push_back(request);
    }
    // The flag must match membership in the OUT queue: PostRequest refuses by it, and RemoveMe and
    // detachLocked use it to decide whether to unlink.
    request->inOutQueue = true;
    request->time = travek_proto::TickCountMs();
    return POS_OK;
}

uint32_t POS_Device::PostRequest(POS_Request *request, uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_out.mutex);
    if (request->inOutQueue)
        return POS_ERR_REFUSED;
    // A used request is reset fully before it goes out again. Left in the IN queue it would be
    // listed in both queues, and old values would mix with the new reply, because completeLocked
    // appends.
    if (request->IsCompletedState()) {
        {
            std::lock_guard<std::mutex> inLock(m_in.mutex);
            m_in.items.remove(request);
        }
        request->Latch().Rearm();
        request->values.clear();
        request->errorCode.store(0);
        request->retries = DEFAULT_RETRIES;
    }
    request->postMode = mode;
    request->SetState(REQUEST_POSTED);
    const uint32_t rc = postLocked(request, mode);
    // Ownership passes only after an accepted post, so a refused request still belongs to the
    // caller, who must free it.
    if (rc == POS_OK && (mode == 2 || mode == 3))
        request->libraryOwned = true;
    return rc;
}

// The request stays allocated and in the live set. The two locks are taken one after the other,
// OUT first: completion moves requests from OUT to IN under the OUT lock, so one that has just
// left OUT is found in IN below.
void POS_Device::RemoveMe(POS_Request *request)
{
    ENGINE_LOG(kRequest, "POS_Device::RemoveMe") << "DEVICE: Called RemoveMe";
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        if (request->inOutQueue) {
            m_out.items.remove(request);
            request->inOutQueue = false;
        }
    }
    std::lock_guard<std::mutex> lock(m_in.mutex);
    // Removing a request that is not in the list does nothing, so no check is needed.
    m_in.items.remove(request);
}

// Every list must drop the request before the delete. An entry left in m_live would be used again
// by detachLocked or the destructor.
void POS_Device::DestroyRequest(POS_Request *request)
{
    RemoveMe(request);
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        m_live.erase(request);
    }
    delete request;
}

// The application owns the requests it made on the view and frees them
// itself, before or after this: they leave the queues (a reply that comes
// later matches nothing) and keep their state and values. Called under the
// link's mutex, so no call through the link runs meanwhile.
void POS_Device::detachLocked(const ViewLink *link)
{
    std::lock_guard<std::mutex> out(m_out.mutex);
    std::lock_guard<std::mutex> in(m_in.mutex);
    size_t detached = 0;
    for (auto it = m_live.begin(); it != m_live.end();) {
        POS_Request *r = *it;
        // Requests are matched by the identity of their link, not by the view. Status requests
        // made by the library have no view and are passed over.
        if (r->link.get() != link) {
            ++it;
            continue;
        }
        r->viewClosed = true;
        if (r->libraryOwned) {
            // The library frees it when it completes, or with the device.
            ++it;
            continue;
        }
        if (r->inOutQueue) {
            m_out.items.remove(r);
            r->inOutQueue = false;
        }
        m_in.items.remove(r);
        // erase returns the next position, so only the branches that keep a request advance the
        // iterator themselves.
        it = m_live.erase(it);
        ++detached;
    }
    ENGINE_LOG(kRequest, "POS_Device::closeMe") << "DEVICE: Requests detached from the closed view: " << detached;
}

// Pass lock as false only when the OUT lock is already held, as SenderTurn does; locking again
// would deadlock. A null view counts the sent requests of all views.
uint32_t POS_Device::GetSentRequestCount(POS_DeviceView *view, bool lock)
{
    std::unique_lock<std::mutex> guard(m_out.mutex, std::defer_lock);
    if (lock)
        guard.lock();
    uint32_t n = 0;
    for (const POS_Request *r : m_out.items)
        n += (r->State() == REQUEST_SENT && (view == nullptr || r->link == view->Link())) ? 1 : 0;
    return n;
}

void POS_Device::eraseOutLocked(POS_Request *request)
{
    m_out.items.remove(request);
    request->inOutQueue = false;
}

// The caller holds the OUT lock, and the request must not be in the IN queue, which is not touched
// here. Its pointer is dead afterwards, so a loop over the OUT queue must step past it first.
void POS_Device::destroyLocked(POS_Request *request)
{
    eraseOutLocked(request);
    m_live.erase(request);
    delete request;
}

// Moves the reply's texts into the request and leaves the given values empty, so callers must read
// what they need from them beforehand.
void POS_Device::completeLocked(POS_Request *request, TextValues &values, uint32_t state)
{
    for (auto &v : values)
        request->values.push_back(std::move(v));
    values.clear();
    {
        std::lock_guard<std::mutex> inLock(m_in.mutex);
        m_in.items.push_back(request);
    }
    eraseOutLocked(request);
    // Completed, it is the application's again (also after a post with mode 2).
    request->libraryOwned = false;
    // Set last, when values, queues and ownership are settled. The request is the application's
    // from here on, so callers must not touch it after this returns.
    request->SetState(state);
}

// ---- status checker ------------------------------------------------------------

bool POS_Device::statusPendingLocked(const char *command) const
{
    // Only requests made by the library count. A status command posted by the application does not
    // hold back polling.
    for (const POS_Request *r : m_out.items)
        if (r->libraryMade && r->command == command)
            return true;
    return false;
}

void POS_Device::CheckerTick(int64_t now, int32_t period, int64_t &lastPoll)
{
    const char *name = "POS_DeviceChecker::Run";
    std::lock_guard<std::mutex> lock(m_out.mutex);
    // A status command the printer never answered would suppress polling for
    // good: after one period it is dropped and the next poll sends a fresh one.
    for (auto it = m_out.items.begin(); it != m_out.items.end();) {
        // The iterator moves on before destroyLocked removes the node, which would otherwise
        // invalidate it.
        POS_Request *r = *it++;
        // The comparison is strict: with a period of 30, a command sent at second 100 is kept at
        // 130 and dropped at 131. Commands still waiting to be sent are left alone.
        if (r->libraryMade && r->State() == REQUEST_SENT && now - r->sentSecond > period) {
            ENGINE_LOG(kRequest, name) << "DEVICE_CHECKER: Status command unanswered, dropped: " << r->command;
            destroyLocked(r);
        }
    }
    if (now - lastPoll < period)
        return;
    // Updated before the check for a pending command, so a skipped poll counts too and the next
    // attempt comes a full period later.
    lastPoll = now;
    if (statusPendingLocked("!sdev")) {
        ENGINE_LOG(kRequest, name) << "DEVICE_CHECKER: !sdev already in queue, skipping";
        return;
    }
    ENGINE_LOG(kRequest, name) << "DEVICE_CHECKER: Sending status pool command";
    POS_Request *r = makeStatusRequest("!sdev");
    m_live.insert(r);
    postLocked(r, 3);
}

// ---- receiving ---------------------------------------------------------------

void POS_Device::ProcessRecvBytes(const uint8_t *bytes, size_t count)
{
    m_bytesReceived.fetch_add(static_cast<uint32_t>(count));
    m_recv.Append(bytes, count);
    ENGINE_LOG(kDetail, "POS_Device::ProcessRecvBytes")
        << "DEVICE: Data received : " << travek_proto::HexDump(bytes, count, travek_proto::DumpStyle::Plain);
    // One chunk can hold several frames or only part of one. The loop cuts until nothing more can
    // be taken, and an unfinished rest stays in m_recv for the next call. One cut may report both
    // dropped bytes and a frame.
    for (;;) {
        TextCut cut = ExtractTextFrame(m_recv);
        if (cut.dropped) {
            ENGINE_LOG(kFailure, "POS_Device::ProcessRecvBytes") << "DEVICE: Dropped recv bytes : " << cut.dropped;
            m_bytesDropped.fetch_add(static_cast<uint32_t>(cut.dropped));
        }
        if (cut.frame) {
            TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_FRAMES, kFrames, "POS_Device::ProcessRecvBytes")
                << "FRAME Received : "
                << travek_proto::HexDump(cut.frame->data(), cut.frame->size(), travek_proto::DumpStyle::Received);
            ProcessFrame(cut.frame->data(), cut.frame->size());
            // Counts every frame cut out, readable or not. The completed counter in ProcessFrame
            // counts only readable ones, including replies that match no request.
            m_framesReceived.fetch_add(1);
        }
        if (!cut.again)
            break;
    }
}

// The caller holds the OUT lock and must keep it while using the result, since the request can be
// freed as soon as the lock is released.
POS_Request *POS_Device::findOutLocked(uint16_t token)
{
    for (POS_Request *r : m_out.items)
        if (r->token == token)
            return r;
    return nullptr;
}

void POS_Device::ProcessFrame(const uint8_t *frame, size_t length)
{
    TextReply reply;
    const int rc = ReadTextFrame(frame, length, reply);
    if (rc != TEXT_READ_OK) {
        ENGINE_LOG(kFailure, "POS_Device::ProcessFrame") << "DEVICE: Frame is unreadable.: " << rc;
        return;
    }
    ENGINE_LOG(kDetail, "POS_Device::ProcessFrame")
        << "DEVICE: Frame is an answer to: " << reply.token << " command: " << reply.command
        << " values: " << reply.values.size();
    std::optional<uint32_t> signal;
    // The presence of "!error" alone decides, whatever its value, and processError relies on it
    // being there.
    if (valueOf(reply.values, "!error"))
        processError(reply);
    else
        signal = processComplete(reply);
    m_framesCompleted.fetch_add(1);
    // Outside the queue lock: a callback may post a request.
    if (signal)
        signalStatus(*signal);
}

std::optional<uint32_t> POS_Device::processComplete(TextReply &reply)
{
    const char *name = "POS_Device::ProcessComplete";
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *r = findOutLocked(reply.token);
    if (!r) {
        ENGINE_LOG(kFailure, name) << "DEVICE: Command finished but not in queue (0)??";
        return std::nullopt;
    }
    // Replies name the command without its leading '!', so "!sdev" is compared as "sdev". On a
    // mismatch the request stays in the OUT queue as it was.
    const std::string sent = !r->command.empty() && r->command[0] == '!' ? r->command.substr(1) : r->command;
    if (sent != reply.command) {
        ENGINE_LOG(kFailure, name) << "DEVICE: Command completed, but command differs from sent!!!";
        return std::nullopt;
    }
    std::optional<uint32_t> signal;
    POS_Request *followUp = nullptr;
    if (r->command == "!sdev" || r->command == "sdev") {
        ENGINE_LOG(kRequest, name) << "DEVICE: Intercepted status command: " << r->command;
        const std::string *ds = valueOf(reply.values, "ds");
        const int32_t status = ds ? static_cast<int32_t>(integerOf(*ds)) : 0;
        m_qe.store(flagValue(reply.values, "qe"));
        m_cp.store(flagValue(reply.values, "cp"));
        // exchange returns the previous status, so only a change raises a signal. Device status
        // goes into the upper 16 bits and printer status into the lower: 2 and 5 give 2 * 65536 +
        // 5 = 131077. The field starts at -1, so a first status of 0 also counts as a change.
        if (m_deviceStatus.exchange(status) != status)
            signal = static_cast<uint32_t>(status) * 65536u + static_cast<uint32_t>(m_printerStatus.load());
        // Only the checker's own poll leads to a printer query, and only when the device status is
        // not 0 and no such query is queued. It is posted further down, after this request has
        // left the queue.
        if (r->command == "!sdev" && r->libraryMade && status != 0 && !statusPendingLocked("!sprn"))
            followUp = makeStatusRequest("!sprn");
    } else if (r->command == "!sprn" || r->command == "sprn") {
        ENGINE_LOG(kRequest, name) << "DEVICE: Intercepted status command: " << r->command;
        const std::string *pr = valueOf(reply.values, "pr");
        const int32_t status = pr ? static_cast<int32_t>(integerOf(*pr)) : 0;
        if (m_printerStatus.exchange(status) != status)
            signal = static_cast<uint32_t>(m_deviceStatus.load()) * 65536u + static_cast<uint32_t>(status);
    }
    // Mode 3 frees the request with any reply, mode 2 only when the reply has no values. A mode 2
    // request with values goes to the IN queue and belongs to the application again.
    if (r->postMode == 3 || (r->postMode == 2 && reply.values.empty()) || !r->HasView()) {
        ENGINE_LOG(kRequest, name) << "DEVICE: AUTOCLEAR Request for Data Object";
        destroyLocked(r);
    } else {
        completeLocked(r, reply.values, REQUEST_COMPLETED);
        ENGINE_LOG(kRequest, name) << "DEVICE: Request moved form OUT queue to IN queue";
    }
    if (followUp) {
        m_live.insert(followUp);
        postLocked(followUp, 3);
        ENGINE_LOG(kRequest, name) << "DEVICE: Enqueued status command: !sprn";
    }
    return signal;
}

void POS_Device::processError(TextReply &reply)
{
    const char *name = "POS_Device::ProcessError";
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *r = findOutLocked(reply.token);
    if (!r) {
        ENGINE_LOG(kFailure, name) << "DEVICE: Command finished but not in queue (1)??";
        return;
    }
    // The value can be dereferenced unchecked, because ProcessFrame comes here only after it found
    // "!error".
    const uint32_t code = static_cast<uint32_t>(integerOf(*valueOf(reply.values, "!error")));
    if (isRetriedError(code) && r->retries > 0) {
        // The request keeps its token and goes to the front, so the next sender turn takes it
        // before other waiting requests. With 2 retries left, the third such error in a row ends
        // it.
        --r->retries;
        r->SetState(REQUEST_POSTED);
        m_out.items.remove(r);
        m_out.items.push_front(r);
        ENGINE_LOG(kRequest, name) << "DEVICE: Repeating PUSH after CRC ERROR";
        return;
    }
    // Unlike in processComplete, mode 2 is not freed here while its view is open: the error reply
    // always carries a value, which the application gets with the request.
    if (r->postMode == 3 || !r->HasView()) {
        ENGINE_LOG(kRequest, name) << "DEVICE: AUTOCLEAR Request for Error Object";
        destroyLocked(r);
        return;
    }
    completeLocked(r, reply.values, REQUEST_COMPLETED_ERROR);
}

void POS_Device::signalStatus(uint32_t packed)
{
    const char *name = "POS_Device::SignalStatus";
    HostSignal s;
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        // The settings are copied and the mutex released before anything is signalled, so a
        // callback may itself change the signal parameters without deadlocking.
        s = m_signal;
    }
    switch (s.mode) {
    case SIGNAL_CALLBACK:
        if (s.callback)
            s.callback(packed, s.user);
        break;
    case SIGNAL_MESSAGE:
        if (s.window > 0 && s.message != 0) {
            ENGINE_LOG(kRequest, name) << "DEVICE: Message context: " << s.message << ", " << s.window << ", 0, "
                                       << packed;
            ENGINE_LOG(kRequest, name) << "DEVICE: Sending message";
            const HostSignalRecord record{s.message, 0, 0, packed};
            // A receiver that is not ready loses this signal, and only the log records it. Waiting
            // instead would stall the handling of further received bytes.
            if (!WriteWithoutBlocking(s.window, &record, sizeof record)) {
                ENGINE_LOG(kFailure, name) << "DEVICE: Message not delivered, the receiver is not ready";
            }
        } else {
            ENGINE_LOG(kRequest, name) << "DEVICE: Message request, but params not set";
        }
        break;
    case SIGNAL_EVENT:
        if (s.event > 0) {
            ENGINE_LOG(kRequest, name) << "DEVICE: Setting Event";
            const uint64_t one = 1;
            if (!WriteWithoutBlocking(s.event, &one, sizeof one)) {
                ENGINE_LOG(kFailure, name) << "DEVICE: Event not set, the receiver is not ready";
            }
        } else {
            ENGINE_LOG(kRequest, name) << "DEVICE: Event request, but no event created";
        }
        break;
    default:
        ENGINE_LOG(kRequest, name) << "DEVICE: Status change event discarded due to TRAVEK_EVENT_DISABLE";
        break;
    }
}

// ---- sending -------------------------------------------------------------------

int POS_Device::SenderTurn(travek_proto::ByteLink &link)
{
    const travek_proto::TransportProfile &prof = link.Profile();
    // Held through the send, so the request cannot be freed meanwhile. A reply that arrives early
    // must wait for this lock and then finds the request already marked as sent.
    std::lock_guard<std::mutex> lock(m_out.mutex);
    POS_Request *request = nullptr;
    // Sent requests stay in this queue until they are answered, so the search passes over them to
    // the first one still posted.
    for (POS_Request *r : m_out.items) {
        if (r->State() == REQUEST_POSTED) {
            request = r;
            break;
        }
    }
    if (!request)
        return prof.idleSleepMs;
    // A '!' anywhere in the command skips the limit on sent frames. For other commands only the
    // size of the limit counts, not its sign, and all views share it.
    if (request->command.find('!') != std::string::npos) {
        TRAVEK_DEBUG(m_debug, prof.channel, kRequest, prof.runName)
            << prof.logPrefix << "skip request queue length check for immediate commands";
    } else if (GetSentRequestCount(nullptr, false) > static_cast<uint64_t>(std::llabs(m_maxSent.load()))) {
        TRAVEK_DEBUG(m_debug, prof.channel, kFailure, prof.runName)
            << prof.logPrefix << "Too many commands already sent to printer, will try later";
        return prof.inFlightSleepMs;
    }
    TRAVEK_DEBUG(m_debug, prof.channel, kRequest, prof.runName)
        << prof.logPrefix << "Sending frame CMD: " << request->command << ", TOKEN: " << request->token;
    const std::vector<uint8_t> frame = request->Frame();
    TRAVEK_DEBUG(m_debug, DEBUG_CHANNEL_FRAMES, kFrames, prof.sendName)
        << "FRAME Sent: " << travek_proto::HexDump(frame.data(), frame.size(), travek_proto::DumpStyle::Sent);
    const uint32_t sendStart = travek_proto::TickCountMs();
    const travek_proto::ByteLink::SendResult result = link.Send(frame.data(), frame.size());
    switch (result.outcome) {
    case travek_proto::ByteLink::Outcome::Sent:
        // Taken from the same clock that drives the checker, because CheckerTick subtracts this
        // second from its own time to find unanswered commands.
        request->sentSecond = m_clock.nowSeconds();
        request->SetState(REQUEST_SENT);
        TRAVEK_DEBUG(m_debug, prof.channel, kRequest, prof.sendName) << prof.logPrefix << "Frame sent.";
        // A send that held the queue for long gives the waiting callers a turn.
        return travek_proto::TickCountMs() - sendStart > 100 ? 1 : 0;
    case travek_proto::ByteLink::Outcome::NotSent:
        // The state is still posted, so a later turn finds this request again and repeats the
        // send.
        return 0;
    case travek_proto::ByteLink::Outcome::Failed:
        TRAVEK_DEBUG(m_debug, prof.channel, kFailure, prof.sendName)
            << prof.logPrefix << "Send failed: " << result.code;
        // Nobody would ever free a failed status command, or one whose owner
        // handed it over: the library does.
        if (request->postMode == 3 || !request->HasView()) {
            destroyLocked(request);
        } else {
            // The code must be stored before completeLocked, which publishes the request as
            // completed. There is no reply, so it gets an empty set of values.
            request->errorCode.store(result.code);
            TextValues none;
            completeLocked(request, none, REQUEST_COMPLETED_ERROR);
        }
        return 1;
    }
    return 0;
}

} // namespace travek_printer

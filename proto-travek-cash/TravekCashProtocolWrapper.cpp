/*
 * Turns the opaque handles of the public interface into typed objects and passes the calls on to
 * the api functions. A handle is first cast to the kind the call needs, and a failed cast returns
 * a fixed answer without reaching the api. Most calls then run inside an exception barrier, with
 * kOther as the numeric answer to an unexpected exception. Objects coming back are turned into
 * handles again by handleOf. The usual order is create device, open it for a view, create requests
 * on the view, post them and read their replies.
 */
#include "TravekCashProtocolWrapper.h"

#include "CashApi.h"
#include "CashErrorText.h"
#include "CashNumbers.h"
#include "ApiBarrier.h"
#include "HandleBase.h"
#include "POS_Device.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"

using namespace travek_cash;
using Kind = travek_proto::HandleBase::Kind;
using W = TravekCashProtocolWrapper;

namespace {

constexpr uint32_t kOther = POS_ERR_NO_VALUE; // answer for an unexpected exception

// The casts name the expected kind, so a view handle given where a device is needed yields null
// instead of a wrongly typed pointer.
POS_Device *asDevice(void *h)
{
    return travek_proto::HandleCast<POS_Device>(h, Kind::Device);
}

POS_DeviceView *asView(void *h)
{
    return travek_proto::HandleCast<POS_DeviceView>(h, Kind::View);
}

POS_Request *asRequest(void *h)
{
    return travek_proto::HandleCast<POS_Request>(h, Kind::Request);
}

// For calls that accept either kind. The result is the common base, so the virtual methods decide
// whether the device or the view answers.
POS_DeviceBase *asDeviceOrView(void *h)
{
    if (POS_Device *d = asDevice(h))
        return d;
    if (POS_DeviceView *v = asView(h))
        return v;
    return nullptr;
}

// Converts through HandleBase, because a void pointer made straight from a derived pointer may
// hold another address. Null stays null.
void *handleOf(travek_proto::HandleBase *b)
{
    return b ? b->AsHandle() : nullptr;
}

// Request calls: no handle gives noHandle; exceptions go through the barrier.
template <typename F>
uint32_t onRequest(void *h, uint32_t noHandle, F f)
{
    POS_Request *r = asRequest(h);
    if (!r)
        return noHandle;
    // f runs before this returns, so the lambdas may capture the caller's arguments by reference.
    return travek_proto::Guarded(r->view, kOther, [&] { return f(r); });
}

// As onRequest, for calls on a view. Each caller picks noHandle to suit its result: an error code
// for actions, 0 for counts.
template <typename F>
uint32_t onView(void *h, uint32_t noHandle, F f)
{
    POS_DeviceView *v = asView(h);
    if (!v)
        return noHandle;
    return travek_proto::Guarded(v, kOther, [&] { return f(v); });
}

// For calls that return an object. Null stands both for a bad view handle and for an api call that
// gave nothing, so the caller cannot tell them apart from the result alone.
template <typename F>
void *viewHandle(void *h, F f)
{
    POS_DeviceView *v = asView(h);
    if (!v)
        return nullptr;
    return travek_proto::GuardedHandle(v, [&]() -> void * { return handleOf(f(v)); });
}

} // namespace

void *W::POS_CreateDeviceHandle(uint32_t transportType)
{
    // No device exists yet, so the barrier is given none.
    return travek_proto::GuardedHandle(nullptr, [&]() -> void * { return handleOf(api::CreateDevice(transportType)); });
}

uint32_t W::POS_DestroyDeviceHandle(void *device)
{
    POS_Device *d = asDevice(device);
    if (!d)
        return POS_ERR_NO_HANDLE;
    // The barrier gets null and not d, since the device may be gone once DestroyDevice has run.
    return travek_proto::Guarded(nullptr, kOther, [&] { return api::DestroyDevice(d); });
}

void W::POS_SetDebugLevel(void *device, uint32_t mask)
{
    // With no return value, a bad handle is silently ignored. The POS_OK in the lambda only gives
    // the barrier a result, which is dropped.
    if (POS_Device *d = asDevice(device))
        travek_proto::Guarded(d, kOther, [&] {
            api::SetDebugLevel(d, mask);
            return POS_OK;
        });
}

void W::POS_SetDebugFileName(void *device, std::string name)
{
    if (POS_Device *d = asDevice(device))
        travek_proto::Guarded(d, kOther, [&] {
            api::SetDebugFileName(d, name);
            return POS_OK;
        });
}

uint32_t W::POS_SetDeviceParam(void *deviceOrView, uint32_t id, void *value)
{
    // Device and view may answer differently for the same id: a view keeps its own
    // PARAM_GENERAL_BYTE.
    POS_DeviceBase *t = asDeviceOrView(deviceOrView);
    if (!t)
        return POS_ERR_NO_HANDLE;
    return travek_proto::Guarded(t, kOther, [&] { return api::SetDeviceParam(t, id, value); });
}

uint32_t W::POS_GetDeviceParam(void *deviceOrView, uint32_t id, void *value)
{
    POS_DeviceBase *t = asDeviceOrView(deviceOrView);
    if (!t)
        return POS_ERR_NO_HANDLE;
    return travek_proto::Guarded(t, kOther, [&] { return api::GetDeviceParam(t, id, value); });
}

uint32_t W::POS_GetError(void *deviceOrView)
{
    POS_DeviceBase *t = asDeviceOrView(deviceOrView);
    // The answer shares its range with stored errors, so POS_ERR_NO_HANDLE here speaks of the
    // handle and not of the device's last error. On a view the stored code is the device's.
    if (!t)
        return POS_ERR_NO_HANDLE;
    return api::GetError(t);
}

std::string W::POS_GetErrorString(uint32_t code, std::string language)
{
    // There is no handle to work with, so this call catches for itself and answers an exception
    // with an empty text.
    try {
        return GetErrorString(code, language);
    } catch (...) {
        return std::string();
    }
}

uint32_t W::POS_GetLibraryVersion()
{
    return LIBRARY_VERSION;
}

void *W::POS_OpenDevice(void *device)
{
    // Opening needs the device handle; closing and the queue calls below need a view handle and
    // refuse a device handle.
    POS_Device *d = asDevice(device);
    if (!d)
        return nullptr;
    return travek_proto::GuardedHandle(d, [&]() -> void * { return handleOf(api::OpenDevice(d)); });
}

uint32_t W::POS_CloseDevice(void *view)
{
    return onView(view, POS_ERR_NO_HANDLE, [](POS_DeviceView *v) { return api::CloseDevice(v); });
}

void *W::POS_CreateRequest(void *view, uint16_t command)
{
    return viewHandle(view, [&](POS_DeviceView *v) { return api::CreateRequest(v, command); });
}

uint32_t W::POS_DestroyRequest(void *request)
{
    // The request handle must not be used again after a successful destroy.
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::DestroyRequest(r); });
}

uint32_t W::POS_PushRequestParamByte(void *request, uint8_t v)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushByte(r, v); });
}

uint32_t W::POS_PushRequestParamWord(void *request, uint16_t v)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushWord(r, v); });
}

uint32_t W::POS_PushRequestParamLong(void *request, uint32_t v)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushLong(r, v); });
}

uint32_t W::POS_PushRequestParamCurrency(void *request, const std::string &text)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushCurrency(r, text); });
}

uint32_t W::POS_PushRequestParamNumeric(void *request, const std::string &text)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushNumeric(r, text); });
}

uint32_t W::POS_PushRequestParamQuantity(void *request, const std::string &text)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushQuantity(r, text); });
}

uint32_t W::POS_PushRequestParamString(void *request, const std::string &text)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PushString(r, text); });
}

uint32_t W::POS_PostRequest(void *request, uint8_t mode)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [&](POS_Request *r) { return api::PostRequest(r, mode); });
}

uint32_t W::POS_WaitForRequestCompleted(void *request, uint32_t milliseconds)
{
    // Completion is signalled by the latch that SetState opens, for a failed request as well as a
    // good one, so the outcome has to be read separately.
    return onRequest(request, POS_ERR_NO_HANDLE,
                     [&](POS_Request *r) { return api::WaitForRequestCompleted(r, milliseconds); });
}

uint32_t W::POS_RepeatRequest(void *request)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::RepeatRequest(r); });
}

uint32_t W::POS_CancelRequest(void *request)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::CancelRequest(r); });
}

uint32_t W::POS_GetRequestState(void *request)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::GetRequestState(r); });
}

uint32_t W::POS_GetRequestStatus(void *request)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::GetRequestStatus(r); });
}

uint32_t W::POS_GetRequestAge(void *request)
{
    // A bad handle gives 0, which looks like a request just made; an unexpected exception gives
    // kOther instead.
    return onRequest(request, 0, [](POS_Request *r) { return api::GetRequestAge(r); });
}

uint32_t W::POS_GetRequestCommandSerial(void *request)
{
    return onRequest(request, 0, [](POS_Request *r) { return api::GetRequestCommandSerial(r); });
}

void *W::POS_RequestDevice(void *request)
{
    POS_Request *r = asRequest(request);
    // Reads the field directly, with no api call. A request built without a view gives null, just
    // as a bad handle does.
    return r ? handleOf(r->view) : nullptr;
}

int32_t W::POS_GetResponseValueCount(void *request)
{
    POS_Request *r = asRequest(request);
    // The count is signed, so the error code is cast into it; callers must compare with that code
    // before using the result as a count.
    if (!r)
        return static_cast<int32_t>(POS_ERR_NO_HANDLE);
    return api::GetResponseValueCount(r);
}

uint32_t W::POS_GetResponseValueType(void *request)
{
    // 42 is the '*' that POS_Value::GetType gives for an invalid value, so a bad handle reads as
    // no usable type.
    return onRequest(request, 42, [](POS_Request *r) { return api::GetResponseValueType(r); });
}

uint32_t W::POS_ResponseRewind(void *request)
{
    return onRequest(request, POS_ERR_NO_HANDLE, [](POS_Request *r) { return api::ResponseRewind(r); });
}

uint32_t W::POS_PopResponseValueInteger(void *request, uint32_t &out)
{
    // A bad handle gives POS_ERR_NO_VALUE, the code also used for exceptions, so a loop that pops
    // until failure ends here too. In that case out keeps its old content.
    return onRequest(request, POS_ERR_NO_VALUE, [&](POS_Request *r) { return api::PopResponseValueInteger(r, out); });
}

uint32_t W::POS_PopResponseValueString(void *request, std::string &out)
{
    // Cleared before the handle is checked, so a failed call leaves no text from an earlier pop.
    out.clear();
    return onRequest(request, POS_ERR_NO_VALUE, [&](POS_Request *r) { return api::PopResponseValueString(r, out); });
}

void *W::POS_GetNextResponse(void *view)
{
    return viewHandle(view, [](POS_DeviceView *v) { return api::GetNextResponse(v); });
}

uint32_t W::POS_GetRequestCount(void *view, uint8_t all)
{
    return onView(view, 0, [&](POS_DeviceView *v) { return api::GetRequestCount(v, all); });
}

uint32_t W::POS_GetResponseCount(void *view)
{
    return onView(view, 0, [](POS_DeviceView *v) { return api::GetResponseCount(v); });
}

uint32_t W::POS_GetRequestCommandID(void *view)
{
    // Gives the same number as POS_GetResponseCount, including 0 for a bad handle.
    return POS_GetResponseCount(view);
}

uint32_t W::POS_RequestQueueStats(void *view, uint32_t *framesSent, uint32_t *framesCompleted)
{
    // With a bad handle neither counter is written, so callers should check the result before
    // reading them.
    return onView(view, POS_ERR_NO_HANDLE,
                  [&](POS_DeviceView *v) { return api::RequestQueueStats(v, framesSent, framesCompleted); });
}

uint32_t W::POS_RequestQueueCancelAll(void *view, uint8_t all)
{
    return onView(view, POS_ERR_NO_HANDLE, [&](POS_DeviceView *v) { return api::RequestQueueCancelAll(v, all); });
}

uint32_t W::POS_RequestQueueCancelPending(void *view, uint8_t all)
{
    return onView(view, POS_ERR_NO_HANDLE,
                  [&](POS_DeviceView *v) { return api::RequestQueueCancelPending(v, all); });
}

void *W::POS_CancelExecuting(void *view)
{
    // The result is a request handle, or null when the api call gave none.
    return viewHandle(view, [](POS_DeviceView *v) { return api::CancelExecuting(v); });
}

uint32_t W::POS_AsyncDataWaiting(void *view)
{
    return onView(view, 0, [](POS_DeviceView *v) { return api::AsyncDataWaiting(v); });
}

uint32_t W::POS_AsyncQueueLength(void *view)
{
    // 0 for a bad handle lets a loop that drains by length stop; the purge below reports the bad
    // handle as an error instead.
    return onView(view, 0, [](POS_DeviceView *v) { return api::AsyncQueueLength(v); });
}

uint32_t W::POS_AsyncQueuePurge(void *view)
{
    return onView(view, POS_ERR_NO_HANDLE, [](POS_DeviceView *v) { return api::AsyncQueuePurge(v); });
}

void *W::POS_PopAsyncData(void *view, uint32_t milliseconds)
{
    // Null does not prove that the wait ran out, as a bad view handle returns it at once.
    return viewHandle(view, [&](POS_DeviceView *v) { return api::PopAsyncData(v, milliseconds); });
}

uint32_t W::POS_SalesQueueLength(void *view, uint8_t all)
{
    return onView(view, 0, [&](POS_DeviceView *v) { return api::SalesQueueLength(v, all); });
}

uint32_t W::POS_SalesQueuePurge(void *view, uint8_t all)
{
    // Unlike the length query, where a bad handle reads as an empty queue, the purge tells the
    // caller that nothing was done.
    return onView(view, POS_ERR_NO_HANDLE, [&](POS_DeviceView *v) { return api::SalesQueuePurge(v, all); });
}

void *W::POS_PopSalesQueue(void *view, uint32_t milliseconds)
{
    // A popped object comes back as a handle of its own kind, so a request can go straight to the
    // response calls above.
    return viewHandle(view, [&](POS_DeviceView *v) { return api::PopSalesQueue(v, milliseconds); });
}

/*
 * Implements the cash library's calls as thin functions over device, view and request pointers. A
 * device is created and opened into views; a request is made on a view, filled with parameters,
 * posted, waited for, and its replies read through a cursor. Queues and sending belong to the
 * device, while parameters, replies, error code and cursor live in the request, so nothing is
 * stored here. Pointers are dereferenced directly and must be valid on entry; failures come back
 * as POS_ERR_ codes or null.
 */
#include "CashApi.h"

#include "CashNumbers.h"
#include "POS_Device.h"
#include "POS_DeviceView.h"
#include "POS_EtherDevice.h"
#include "POS_RS232Device.h"
#include "POS_Request.h"
#include "ProtoTime.h"

#include <new>

namespace travek_cash::api {

namespace {

constexpr size_t kMaxPushedText = 65533;
// A popped text must be shorter than this: 1023 bytes pass, while 1024 give POS_ERR_TEXT_TOO_LONG
// and leave the cursor where it was.
constexpr size_t kPopTextBuffer = 1024;

// A request may have no view, and then there is no device either. Callers must handle null, by
// answering POS_ERR_NO_HANDLE or by leaving out the device step.
POS_Device *deviceOf(const POS_Request *r)
{
    return r->view ? r->view->Device() : nullptr;
}

// The caller picks the decimal type by passing the setter as a member pointer, so the three types
// share one length check. A text that is too long or refused by the setter leaves params
// unchanged.
uint32_t pushDecimal(POS_Request *r, const std::string &text, bool (POS_Value::*set)(const std::string &))
{
    if (text.size() > kMaxPushedText)
        return POS_ERR_BAD_PARAM;
    POS_Value v;
    if (!(v.*set)(text))
        return POS_ERR_BAD_PARAM;
    r->params.push_back(std::move(v));
    return POS_OK;
}

// Null means that the cursor is past the last reply or that there are none. The pointer leads into
// the replies vector and is valid only until that vector changes.
const POS_Value *valueAtCursor(const POS_Request *r)
{
    if (r->readCursor >= r->replies.size())
        return nullptr;
    return &r->replies[r->readCursor];
}

} // namespace

POS_Device *CreateDevice(uint32_t transportType)
{
    if (transportType == 3)
        return new POS_EtherDevice();
    if (transportType == 1)
        return new POS_RS232Device();
    return nullptr;
}

uint32_t DestroyDevice(POS_Device *device)
{
    // Views lead back to their device, so it may be deleted only after the last one is closed.
    if (device->ViewCount() > 0)
        return POS_ERR_REFUSED;
    delete device;
    return POS_OK;
}

void SetDebugLevel(POS_Device *device, uint32_t mask)
{
    device->SetDebugLevel(mask);
}

void SetDebugFileName(POS_Device *device, const std::string &name)
{
    device->OpenDebugFile(name);
}

uint32_t SetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value)
{
    return target->SetDeviceParam(id, value);
}

uint32_t GetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value)
{
    return target->GetDeviceParam(id, value);
}

uint32_t GetError(POS_DeviceBase *target)
{
    return target->TakeError();
}

POS_DeviceView *OpenDevice(POS_Device *device)
{
    return device->OpenDevice();
}

uint32_t CloseDevice(POS_DeviceView *view)
{
    // The view is deleted only once the device has let go of it; after a refusal it is still valid
    // and still has to be closed.
    if (!view->Device()->closeMe(view))
        return POS_ERR_REFUSED;
    delete view;
    return POS_OK;
}

POS_Request *CreateRequest(POS_DeviceView *view, uint16_t command)
{
    // The token is drawn when the request is created, not when it is posted, so
    // GetRequestCommandSerial can be asked before posting.
    return new POS_Request(view, command, view->Device()->NextToken());
}

uint32_t DestroyRequest(POS_Request *request)
{
    // Must come before the delete, because the device may still hold this pointer.
    if (POS_Device *d = deviceOf(request))
        d->RemoveMe(request);
    delete request;
    return POS_OK;
}

uint32_t PushByte(POS_Request *r, uint8_t v)
{
    POS_Value value;
    value.SetByte(v);
    r->params.push_back(std::move(value));
    return POS_OK;
}

uint32_t PushWord(POS_Request *r, uint16_t v)
{
    POS_Value value;
    value.SetWord(v);
    r->params.push_back(std::move(value));
    return POS_OK;
}

uint32_t PushLong(POS_Request *r, uint32_t v)
{
    POS_Value value;
    value.SetLong(v);
    r->params.push_back(std::move(value));
    return POS_OK;
}

uint32_t PushCurrency(POS_Request *r, const std::string &text)
{
    return pushDecimal(r, text, &POS_Value::SetCurrency);
}

uint32_t PushNumeric(POS_Request *r, const std::string &text)
{
    return pushDecimal(r, text, &POS_Value::SetNumeric);
}

uint32_t PushQuantity(POS_Request *r, const std::string &text)
{
    return pushDecimal(r, text, &POS_Value::SetQuantity);
}

uint32_t PushString(POS_Request *r, const std::string &text)
{
    if (text.size() > kMaxPushedText)
        return POS_ERR_BAD_PARAM;
    POS_Value value;
    value.SetText(text);
    r->params.push_back(std::move(value));
    return POS_OK;
}

uint32_t PostRequest(POS_Request *r, uint8_t mode)
{
    POS_Device *d = deviceOf(r);
    if (!d)
        return POS_ERR_NO_HANDLE;
    return d->PostRequest(r, mode);
}

uint32_t WaitForRequestCompleted(POS_Request *r, uint32_t milliseconds)
{
    // A time-out changes nothing in the request here, so it can be waited for again.
    return r->Latch().Wait(milliseconds) ? POS_OK : POS_ERR_TIMEOUT;
}

uint32_t RepeatRequest(POS_Request *r)
{
    POS_Device *d = deviceOf(r);
    return d ? d->Repeat(r) : POS_ERR_NO_HANDLE;
}

// The error code is stored first, then the request is taken from the device, and only then is the
// state read. A request found completed is reported as such; one in REQUEST_ACCEPTED also needs
// the device to cancel what the view is executing.
uint32_t CancelRequest(POS_Request *r)
{
    r->errorCode.store(POS_ERR_CANCELLED);
    POS_Device *d = deviceOf(r);
    if (d)
        d->RemoveMe(r);
    if (r->IsCompletedState())
        return POS_ERR_ALREADY_COMPLETED;
    if (r->State() == REQUEST_ACCEPTED && d)
        d->CancelExecuting(r->view);
    return POS_OK;
}

uint32_t GetRequestState(POS_Request *r)
{
    return r->State();
}

uint32_t GetRequestStatus(POS_Request *r)
{
    switch (r->State()) {
    case REQUEST_CREATED:
    case REQUEST_POSTED:
    case REQUEST_SENT:
    case REQUEST_ACCEPTED:
        return POS_ERR_NOT_COMPLETED;
    case REQUEST_COMPLETED:
        return POS_OK;
    case REQUEST_COMPLETED_ERROR: {
        // The codes sit in replies[1] and replies[2], so three replies are needed. With fewer, the
        // request's own errorCode explains the failure, or POS_ERR_NO_VALUE if that is 0.
        if (r->replies.size() < 3) {
            const uint32_t code = r->errorCode.load();
            return code ? code : POS_ERR_NO_VALUE;
        }
        const uint16_t trans = r->replies[1].GetWord();
        // A nonzero replies[1] wins: 5 gives POS_STATUS_TRANS_ERROR_BASE + 5, and replies[2] is
        // not looked at.
        if (trans != 0)
            return POS_STATUS_TRANS_ERROR_BASE + trans;
        return POS_STATUS_EXEC_ERROR_BASE + r->replies[2].GetWord();
    }
    default:
        return POS_OK;
    }
}

uint32_t GetRequestAge(POS_Request *r)
{
    // The 32-bit result stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return travek_proto::TickCountMs() - r->startTick;
}

uint32_t GetRequestCommandSerial(POS_Request *r)
{
    return r->token;
}

int32_t GetResponseValueCount(POS_Request *r)
{
    return static_cast<int32_t>(r->replies.size());
}

uint32_t GetResponseValueType(POS_Request *r)
{
    const POS_Value *v = valueAtCursor(r);
    // 42 marks the end of the replies; it equals none of the type letters the pop functions
    // accept.
    return v ? v->GetType() : 42;
}

uint32_t ResponseRewind(POS_Request *r)
{
    r->readCursor = 0;
    return POS_OK;
}

// The cursor moves only on success, so a value of another type stays in place and can still be
// fetched with PopResponseValueString.
uint32_t PopResponseValueInteger(POS_Request *r, uint32_t &out)
{
    const POS_Value *v = valueAtCursor(r);
    switch (v ? v->GetType() : 42) {
    case 'B':
        out = v->GetByte();
        break;
    case 'V':
        out = v->GetWord();
        break;
    case 'L':
        out = v->GetLong();
        break;
    default:
        return POS_ERR_NO_VALUE;
    }
    ++r->readCursor;
    return POS_OK;
}

uint32_t PopResponseValueString(POS_Request *r, std::string &out)
{
    out.clear();
    const POS_Value *v = valueAtCursor(r);
    const uint32_t type = v ? v->GetType() : 42;
    // This also rules out a null v, whose type was set to 42, so v can be used below.
    if (type != 'K' && type != 'N' && type != 'Q' && type != 'S')
        return POS_ERR_NO_VALUE;
    const POS_Device *d = deviceOf(r);
    const auto text = v->GetText(d ? d->DecimalSeparator() : ',');
    if (!text)
        return POS_ERR_NO_VALUE;
    if (text->size() >= kPopTextBuffer)
        return POS_ERR_TEXT_TOO_LONG;
    out = *text;
    ++r->readCursor;
    return POS_OK;
}

POS_Request *GetNextResponse(POS_DeviceView *view)
{
    return view->Device()->GetNextResponse(view);
}

uint32_t GetRequestCount(POS_DeviceView *view, uint8_t all)
{
    return view->Device()->GetRequestCount(view, all);
}

uint32_t GetResponseCount(POS_DeviceView *view)
{
    return view->Device()->GetResponseCount(view);
}

uint32_t RequestQueueStats(POS_DeviceView *view, uint32_t *framesSent, uint32_t *framesCompleted)
{
    // Both numbers come from one Stats call, and either pointer may be null if the caller does not
    // want that number.
    const auto s = view->Device()->Stats();
    if (framesSent)
        *framesSent = s.framesSent;
    if (framesCompleted)
        *framesCompleted = s.framesCompleted;
    return POS_OK;
}

uint32_t RequestQueueCancelAll(POS_DeviceView *view, uint8_t all)
{
    return view->Device()->PurgeAll(view, all);
}

uint32_t RequestQueueCancelPending(POS_DeviceView *view, uint8_t all)
{
    return view->Device()->PurgePending(view, all);
}

POS_Request *CancelExecuting(POS_DeviceView *view)
{
    return view->Device()->CancelExecuting(view);
}

uint32_t AsyncDataWaiting(POS_DeviceView *view)
{
    return view->Device()->getAsyncQueueLength() > 0 ? POS_OK : POS_ERR_NO_ASYNC_DATA;
}

uint32_t AsyncQueueLength(POS_DeviceView *view)
{
    return view->Device()->getAsyncQueueLength();
}

// The view serves only to find the device: the purge is not told which view asked, so it acts on
// the device's queue as a whole. The sales purge below does pass on its view and the all flag.
uint32_t AsyncQueuePurge(POS_DeviceView *view)
{
    return view->Device()->purgeAsyncQueue();
}

POS_Request *PopAsyncData(POS_DeviceView *view, uint32_t milliseconds)
{
    return view->Device()->PopAsyncQueue(view, milliseconds);
}

uint32_t SalesQueueLength(POS_DeviceView *view, uint8_t all)
{
    return view->Device()->getSalesQueueLength(view, all);
}

uint32_t SalesQueuePurge(POS_DeviceView *view, uint8_t all)
{
    return view->Device()->purgeSalesQueue(view, all);
}

POS_Request *PopSalesQueue(POS_DeviceView *view, uint32_t milliseconds)
{
    return view->Device()->PopSalesQueue(view, milliseconds);
}

} // namespace travek_cash::api

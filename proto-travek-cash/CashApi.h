#pragma once

#include <cstdint>
#include <string>

namespace travek_proto {
class POS_DeviceBase;
}

namespace travek_cash {

using travek_proto::POS_DeviceBase;
class POS_Device;
class POS_DeviceView;
class POS_Request;

// The operations behind the exported POS_ functions, on typed objects. The
// exported shells check the handle kinds and run the barrier; everything
// else happens here.
namespace api {

POS_Device *CreateDevice(uint32_t transportType);
uint32_t DestroyDevice(POS_Device *device);
void SetDebugLevel(POS_Device *device, uint32_t mask);
void SetDebugFileName(POS_Device *device, const std::string &name);
uint32_t SetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value);
uint32_t GetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value);
uint32_t GetError(POS_DeviceBase *target);
POS_DeviceView *OpenDevice(POS_Device *device);
uint32_t CloseDevice(POS_DeviceView *view);

POS_Request *CreateRequest(POS_DeviceView *view, uint16_t command);
uint32_t DestroyRequest(POS_Request *request);
uint32_t PushByte(POS_Request *request, uint8_t v);
uint32_t PushWord(POS_Request *request, uint16_t v);
uint32_t PushLong(POS_Request *request, uint32_t v);
uint32_t PushCurrency(POS_Request *request, const std::string &text);
uint32_t PushNumeric(POS_Request *request, const std::string &text);
uint32_t PushQuantity(POS_Request *request, const std::string &text);
uint32_t PushString(POS_Request *request, const std::string &text);
uint32_t PostRequest(POS_Request *request, uint8_t mode);
uint32_t WaitForRequestCompleted(POS_Request *request, uint32_t milliseconds);
uint32_t RepeatRequest(POS_Request *request);
uint32_t CancelRequest(POS_Request *request);
uint32_t GetRequestState(POS_Request *request);
uint32_t GetRequestStatus(POS_Request *request);
uint32_t GetRequestAge(POS_Request *request);
uint32_t GetRequestCommandSerial(POS_Request *request);
int32_t GetResponseValueCount(POS_Request *request);
uint32_t GetResponseValueType(POS_Request *request);
uint32_t ResponseRewind(POS_Request *request);
uint32_t PopResponseValueInteger(POS_Request *request, uint32_t &out);
uint32_t PopResponseValueString(POS_Request *request, std::string &out);
// The request's view while it is open; none once the view closed.
POS_DeviceView *RequestView(POS_Request *request);

POS_Request *GetNextResponse(POS_DeviceView *view);
uint32_t GetRequestCount(POS_DeviceView *view, uint8_t all);
uint32_t GetResponseCount(POS_DeviceView *view);
uint32_t RequestQueueStats(POS_DeviceView *view, uint32_t *framesSent, uint32_t *framesCompleted);
uint32_t RequestQueueCancelAll(POS_DeviceView *view, uint8_t all);
uint32_t RequestQueueCancelPending(POS_DeviceView *view, uint8_t all);
POS_Request *CancelExecuting(POS_DeviceView *view);
uint32_t AsyncDataWaiting(POS_DeviceView *view);
uint32_t AsyncQueueLength(POS_DeviceView *view);
uint32_t AsyncQueuePurge(POS_DeviceView *view);
POS_Request *PopAsyncData(POS_DeviceView *view, uint32_t milliseconds);
uint32_t SalesQueueLength(POS_DeviceView *view, uint8_t all);
uint32_t SalesQueuePurge(POS_DeviceView *view, uint8_t all);
POS_Request *PopSalesQueue(POS_DeviceView *view, uint32_t milliseconds);

// Where the exported functions' barrier (travek_proto::Guarded) sets the
// error of a call on a request: on the request's view while it is open,
// nowhere once the request is detached.
class RequestErrorTarget
{
public:
    explicit RequestErrorTarget(POS_Request *request) : m_request(request) {}
    void SetError(uint32_t code);

private:
    POS_Request *m_request;
};

} // namespace api
} // namespace travek_cash

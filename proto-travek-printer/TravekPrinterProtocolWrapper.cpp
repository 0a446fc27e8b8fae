/*
 * Turns the untyped handles of the exported functions into typed objects and passes the work on to
 * the api functions. HandleCast is asked for the kind a function expects; a mismatch comes back as
 * null and ends the call with the no-handle answer. Most calls then run inside Guarded or
 * GuardedHandle, which are given the object that notes a failure. Nothing is kept here between
 * calls.
 */
#include "TravekPrinterProtocolWrapper.h"

#include "ApiBarrier.h"
#include "HandleBase.h"
#include "POS_Device.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "PrinterApi.h"

using namespace travek_printer;
using Kind = travek_proto::HandleBase::Kind;
using W = TravekPrinterProtocolWrapper;

namespace {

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

// Serves the functions that accept both kinds. A handle that is neither ends as the null of
// asView, which the callers answer with 65542.
POS_DeviceBase *asDeviceOrView(void *h)
{
    if (POS_Device *d = asDevice(h))
        return d;
    return asView(h);
}

// Takes the common base, so devices, views and requests share one conversion. Null stays null,
// because AsHandle must not be called through a null pointer.
void *handleOf(travek_proto::HandleBase *b)
{
    return b ? b->AsHandle() : nullptr;
}

// Out of memory in a request call is noted on the device the request reaches.
struct RequestErrorTarget
{
    POS_Request *request;
    void SetError(uint32_t code) { api::SetRequestDeviceError(request, code); }
};

// Shared path of the request functions: f runs only with a request of the right kind, so the
// lambdas passed in need no null check of their own.
template <typename F>
uint32_t onRequest(void *h, F f)
{
    POS_Request *r = asRequest(h);
    if (!r)
        return POS_ERR_NO_HANDLE;
    RequestErrorTarget target{r};
    return travek_proto::Guarded(&target, POS_ERR_FAILED, [&] { return f(r); });
}

} // namespace

void *W::POS_CreateDeviceHandle(uint32_t transportType)
{
    return travek_proto::GuardedHandle(nullptr, [&]() -> void * { return handleOf(api::CreateDevice(transportType)); });
}

uint32_t W::POS_DestroyDeviceHandle(void *device)
{
    POS_Device *d = asDevice(device);
    if (!d)
        return POS_ERR_NO_HANDLE;
    // No error target is passed, since the device may be gone by the time a failure would be noted
    // on it.
    return travek_proto::Guarded(nullptr, POS_ERR_FAILED, [&] { return api::DestroyDevice(d); });
}

uint32_t W::POS_SetDeviceParam(void *deviceOrView, uint32_t id, void *value)
{
    POS_DeviceBase *t = asDeviceOrView(deviceOrView);
    if (!t)
        return POS_ERR_NO_HANDLE;
    return travek_proto::Guarded(t, POS_ERR_FAILED, [&] { return api::SetDeviceParam(t, id, value); });
}

void *W::POS_OpenDevice(void *device)
{
    POS_Device *d = asDevice(device);
    if (!d)
        return nullptr;
    return travek_proto::GuardedHandle(d, [&]() -> void * { return handleOf(api::OpenDevice(d)); });
}

uint32_t W::POS_CloseDevice(void *view)
{
    POS_DeviceView *v = asView(view);
    if (!v)
        return POS_ERR_NO_HANDLE;
    return travek_proto::Guarded(v, POS_ERR_FAILED, [&] { return api::CloseDevice(v); });
}

void *W::POS_CreateRequest(void *view, std::string command)
{
    POS_DeviceView *v = asView(view);
    if (!v)
        return nullptr;
    return travek_proto::GuardedHandle(v, [&]() -> void * { return handleOf(api::CreateRequest(v, command)); });
}

uint32_t W::POS_PushRequestParam(void *request, const std::string &name, const std::string &value)
{
    return onRequest(request, [&](POS_Request *r) { return api::PushRequestParam(r, name, value); });
}

uint32_t W::POS_PostRequest(void *request, uint8_t mode)
{
    return onRequest(request, [&](POS_Request *r) { return api::PostRequest(r, mode); });
}

uint32_t W::POS_WaitForRequestCompleted(void *request, uint32_t milliseconds)
{
    return onRequest(request, [&](POS_Request *r) { return api::WaitForRequestCompleted(r, milliseconds); });
}

uint32_t W::POS_GetRequestStatus(void *request)
{
    return onRequest(request, [](POS_Request *r) { return api::GetRequestStatus(r); });
}

uint32_t W::POS_GetResponseValue(void *request, std::string name, std::string &out)
{
    // Cleared before the handle is checked, so a wrong handle leaves an empty text and not the
    // caller's old one.
    out.clear();
    return onRequest(request, [&](POS_Request *r) { return api::GetResponseValue(r, name, out); });
}

uint32_t W::POS_DestroyRequest(void *request)
{
    return onRequest(request, [](POS_Request *r) { return api::DestroyRequest(r); });
}

uint32_t W::POS_GetError(void *deviceOrView)
{
    POS_DeviceBase *t = asDeviceOrView(deviceOrView);
    if (!t)
        return POS_ERR_NO_HANDLE;
    return api::GetError(t);
}

std::string W::POS_GetErrorString(uint32_t code, std::string language)
{
    try {
        return api::GetErrorString(code, language);
    } catch (...) {
        return std::string();
    }
}

void W::POS_SetDebugLevel(void *device, uint32_t flags)
{
    // There is no result to return, so a wrong handle is passed over and the code from Guarded is
    // dropped. The lambda answers POS_OK only because the barrier works with result codes.
    if (POS_Device *d = asDevice(device))
        travek_proto::Guarded(d, POS_ERR_FAILED, [&] {
            api::SetDebugLevel(d, flags);
            return POS_OK;
        });
}

void W::POS_SetDebugFileName(void *device, std::string name)
{
    if (POS_Device *d = asDevice(device))
        travek_proto::Guarded(d, POS_ERR_FAILED, [&] {
            api::SetDebugFileName(d, name);
            return POS_OK;
        });
}

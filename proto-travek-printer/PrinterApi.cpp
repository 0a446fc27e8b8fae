#include "PrinterApi.h"

#include "ErrorTexts.h"
#include "POS_Device.h"
#include "POS_DeviceView.h"
#include "POS_EtherDevice.h"
#include "POS_RS232Device.h"
#include "POS_Request.h"
#include "PrinterNumbers.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace travek_printer::api {

namespace {

constexpr size_t kMaxValue = 65535;
constexpr size_t kMaxName = 2;
constexpr size_t kValueBuffer = 1024;

// Bytes the printer reads as the end of the content (NUL), a new frame
// (STX), its end (ETX) or a field boundary (TAB): a text holding one could
// smuggle a forged frame to the printer.
bool framesSafely(const std::string &text)
{
    for (const char c : text)
        if (c == '\0' || c == '\x02' || c == '\x03' || c == '\t')
            return false;
    return true;
}

// The device a request still reaches, with its anchor held; none once its
// view was closed.
template <typename F>
uint32_t withDevice(POS_Request *r, uint32_t detached, F f)
{
    // A copy: the call may free the request, and with it the last other owner.
    const std::shared_ptr<ViewAnchor> anchor = r->anchor;
    if (!anchor)
        return r->device ? f(r->device) : detached;
    std::lock_guard<std::mutex> lock(anchor->mutex);
    return r->device ? f(r->device) : detached;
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
    if (device->ViewCount() > 0)
        return POS_ERR_REFUSED;
    delete device;
    return POS_OK;
}

uint32_t SetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value)
{
    return target->SetDeviceParam(id, value);
}

POS_DeviceView *OpenDevice(POS_Device *device)
{
    return device->OpenDevice();
}

uint32_t CloseDevice(POS_DeviceView *view)
{
    POS_Device *device = view->Device();
    {
        // Waits for request calls of this view that are under way.
        std::lock_guard<std::mutex> lock(view->Anchor()->mutex);
        device->DetachView(view);
    }
    if (!device->closeMe(view))
        return POS_ERR_REFUSED;
    delete view;
    return POS_OK;
}

POS_Request *CreateRequest(POS_DeviceView *view, const std::string &command)
{
    if (!framesSafely(command)) {
        view->SetError(POS_ERR_BAD_VALUE);
        return nullptr;
    }
    return view->Device()->CreateRequest(view, command);
}

uint32_t PushRequestParam(POS_Request *request, const std::string &name, const std::string &value)
{
    if (value.size() > kMaxValue || !framesSafely(value))
        return POS_ERR_BAD_VALUE;
    if (name.size() > kMaxName)
        return POS_ERR_BAD_PARAM;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            return POS_ERR_BAD_PARAM;
    request->params.emplace_back(name, value);
    return POS_OK;
}

uint32_t PostRequest(POS_Request *request, uint8_t mode)
{
    return withDevice(request, POS_ERR_NO_HANDLE, [&](POS_Device *d) { return d->PostRequest(request, mode); });
}

uint32_t WaitForRequestCompleted(POS_Request *request, uint32_t milliseconds)
{
    if (request->Latch().Wait(0))
        return POS_OK;
    // A detached request that is not completed never will be.
    if (withDevice(request, POS_ERR_NO_HANDLE, [](POS_Device *) { return POS_OK; }) != POS_OK)
        return POS_ERR_NO_HANDLE;
    return request->Latch().Wait(milliseconds) ? POS_OK : POS_ERR_TIMEOUT;
}

uint32_t GetRequestStatus(POS_Request *request)
{
    switch (request->State()) {
    case REQUEST_COMPLETED:
        return POS_OK;
    case REQUEST_COMPLETED_ERROR: {
        for (const auto &v : request->values)
            if (v.first == "!error")
                return static_cast<uint32_t>(std::strtoul(v.second.c_str(), nullptr, 10));
        const uint32_t code = request->errorCode.load();
        return code ? code : POS_ERR_FAILED;
    }
    default:
        return POS_ERR_NOT_COMPLETED;
    }
}

uint32_t GetResponseValue(POS_Request *request, const std::string &name, std::string &out)
{
    out.clear();
    // Values are only read once the reply has been moved in.
    if (!request->IsCompletedState())
        return POS_ERR_BAD_PARAM;
    for (const auto &v : request->values) {
        if (v.first != name)
            continue;
        if (v.second.size() >= kValueBuffer)
            return POS_ERR_VALUE_TOO_LONG;
        out = v.second;
        return POS_OK;
    }
    return POS_ERR_BAD_PARAM;
}

uint32_t DestroyRequest(POS_Request *request)
{
    const uint32_t rc = withDevice(request, POS_ERR_NO_HANDLE, [&](POS_Device *d) {
        d->DestroyRequest(request);
        return POS_OK;
    });
    if (rc != POS_OK)
        delete request; // detached: nothing else knows it
    return POS_OK;
}

uint32_t GetError(POS_DeviceBase *target)
{
    return target->TakeError();
}

std::string GetErrorString(uint32_t code, const std::string &language)
{
    return travek_proto::LookupErrorText("surkan_", code, language).value_or(std::string());
}

void SetDebugLevel(POS_Device *device, uint32_t flags)
{
    device->SetDebugLevel(flags);
}

void SetDebugFileName(POS_Device *device, const std::string &name)
{
    device->SetDebugFileName(name);
}

void SetRequestDeviceError(POS_Request *request, uint32_t code)
{
    withDevice(request, POS_OK, [&](POS_Device *d) {
        d->SetError(code);
        return POS_OK;
    });
}

} // namespace travek_printer::api

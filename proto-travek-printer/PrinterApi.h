#pragma once

#include <cstdint>
#include <string>

namespace travek_proto {
class POS_DeviceBase;
}

namespace travek_printer {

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
uint32_t SetDeviceParam(POS_DeviceBase *target, uint32_t id, void *value);
POS_DeviceView *OpenDevice(POS_Device *device);
uint32_t CloseDevice(POS_DeviceView *view);
// Null, with 65795 as the view's error, for a command holding a byte that
// would end or split the frame.
POS_Request *CreateRequest(POS_DeviceView *view, const std::string &command);
uint32_t PushRequestParam(POS_Request *request, const std::string &name, const std::string &value);
uint32_t PostRequest(POS_Request *request, uint8_t mode);
uint32_t WaitForRequestCompleted(POS_Request *request, uint32_t milliseconds);
uint32_t GetRequestStatus(POS_Request *request);
uint32_t GetResponseValue(POS_Request *request, const std::string &name, std::string &out);
uint32_t DestroyRequest(POS_Request *request);
uint32_t GetError(POS_DeviceBase *target);
std::string GetErrorString(uint32_t code, const std::string &language);
void SetDebugLevel(POS_Device *device, uint32_t flags);
void SetDebugFileName(POS_Device *device, const std::string &name);
// Sets the error of the device a request still reaches (the barrier's out-of-memory answer).
void SetRequestDeviceError(POS_Request *request, uint32_t code);

} // namespace api
} // namespace travek_printer

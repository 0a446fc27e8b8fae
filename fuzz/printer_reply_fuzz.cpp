// A hostile reply completes a request, which is then read through the
// request functions: only documented codes, and no value of 1024 bytes or
// more is handed out. The input is the content between STX and ETX; byte 0
// chooses the post mode and whether the request was the library's status
// command.
#include "POS_Device.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "PrinterApi.h"
#include "PrinterFrame.h"
#include "PrinterNumbers.h"

#include <cstdlib>
#include <string>

using namespace travek_printer;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

class Device : public POS_Device
{
public:
    bool DeviceRealOpen() override { return false; }
    bool DeviceRealClose() override { return true; }
};

bool documentedStatus(uint32_t rc)
{
    return rc == POS_OK || rc == POS_ERR_NOT_COMPLETED || rc == POS_ERR_FAILED
           || (rc > POS_PRINTER_ERROR_BASE && rc <= POS_PRINTER_ERROR_BASE + 0xFFFF)
           || (rc > POS_ERR_REPLY_BASE && rc <= POS_ERR_REPLY_BASE + 0xFFFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> frame{TEXT_STX};
    frame.insert(frame.end(), data + 1, data + size);
    frame.push_back(TEXT_ETX);
    TextReply peek;
    const bool readable = ReadTextFrame(frame.data(), frame.size(), peek) == TEXT_READ_OK;

    Device device;
    POS_DeviceView view(&device);
    const bool status = data[0] & 4;
    POS_Request *r = device.CreateRequest(&view, status ? "!" + peek.command : peek.command);
    r->token = peek.token;
    const uint8_t mode = data[0] & 3;
    check(api::PostRequest(r, mode) == POS_OK);
    device.ProcessFrame(frame.data(), frame.size());
    // Freed by the library (modes 2 and 3) when it completed.
    const bool freed = readable && device.LiveRequests() == 0;
    if (!freed) {
        check(documentedStatus(api::GetRequestStatus(r)));
        std::vector<std::string> names{"zz", "!error", "cm"};
        for (const auto &v : r->values)
            names.push_back(v.first);
        for (const auto &name : names) {
            std::string out = "left over";
            const uint32_t rc = api::GetResponseValue(r, name, out);
            check(rc == POS_OK || rc == POS_ERR_BAD_PARAM || rc == POS_ERR_VALUE_TOO_LONG);
            check(out.size() < 1024);
            check(rc == POS_OK || out.empty());
        }
        api::DestroyRequest(r);
    }
    return 0;
}

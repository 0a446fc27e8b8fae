#pragma once

#include "CompletionLatch.h"
#include "HandleBase.h"
#include "PrinterFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travek_printer {

class POS_Device;
class POS_DeviceView;
struct ViewAnchor;

// One command to the printer by name with named text parameters, and once
// answered its named values. Fields other than the state, the error code and
// the latch change only under the output-queue lock of the request's device
// (or, before it is posted, in the owner's thread).
class POS_Request : public travek_proto::HandleBase
{
public:
    POS_Request(POS_Device *device, POS_DeviceView *view, std::shared_ptr<ViewAnchor> anchor, std::string command,
                uint16_t token);

    // Setting a completion state releases every waiter.
    void SetState(uint32_t state);
    uint32_t State() const { return m_state.load(std::memory_order_acquire); }
    bool IsCompletedState() const;
    travek_proto::CompletionLatch &Latch() { return m_latch; }

    // The frame of this request, or the repeat form while flags is negative.
    std::vector<uint8_t> Frame() const;

    TextValues params;
    TextValues values;
    uint16_t token = 0;
    int16_t flags = 0;
    std::string command;
    uint32_t postMode = 0;
    // Who it was made through: identity only, cleared when that view closes.
    POS_DeviceView *view = nullptr;
    uint32_t time = 0;
    std::atomic<uint32_t> errorCode{0};
    uint32_t retries = 5;

    // The device it reaches; null once detached (its view closed). Read
    // under the anchor's mutex, changed under it and the output-queue lock.
    POS_Device *device = nullptr;
    // Null for the library's own status requests.
    std::shared_ptr<ViewAnchor> anchor;
    // Made by the library ("!sdev", "!sprn"), or handed to it by a post with
    // mode 2 or 3: the library frees it, the application must not touch it.
    bool libraryMade = false;
    bool libraryOwned = false;
    bool inOutQueue = false;
    int64_t sentSecond = 0;

private:
    std::atomic<uint32_t> m_state;
    travek_proto::CompletionLatch m_latch;
};

} // namespace travek_printer

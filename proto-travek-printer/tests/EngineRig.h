#pragma once

#include "LoopDevice.h"
#include "POS_DeviceView.h"
#include "POS_Request.h"
#include "PrinterApi.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"

#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

namespace printertest {

namespace tk = testkit::printer;
using namespace travek_printer;

// Collects the packed statuses of the host signal's callback.
struct SignalLog
{
    static void callback(uint32_t value, void *user)
    {
        auto *self = static_cast<SignalLog *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->packed.push_back(value);
    }
    std::vector<uint32_t> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packed;
    }
    // Mode 4 on the device, into this log.
    void attach(POS_Device &dev)
    {
        TravekPrinterStatusCallback cb = &SignalLog::callback;
        void *user = this;
        uint32_t mode = SIGNAL_CALLBACK;
        dev.SetDeviceParam(PARAM_SIGNAL_CALLBACK, &cb);
        dev.SetDeviceParam(PARAM_SIGNAL_USER, &user);
        dev.SetDeviceParam(PARAM_SIGNAL_MODE, &mode);
    }

    std::mutex mutex;
    std::vector<uint32_t> packed;
};

// An in-memory device with one open view, played by the emulator, and the
// typed functions behind the exports. The checker's clock is the test's.
struct EngineRig
{
    explicit EngineRig(bool open = true)
    {
        dev.attach(emu);
        dev.SetCheckerClock(clock.clock());
        if (open) {
            view = api::OpenDevice(&dev);
            // The checker has started and taken the time of its start.
            clock.tick(0);
        }
    }
    ~EngineRig()
    {
        for (POS_Request *r : owned)
            api::DestroyRequest(r);
        if (view)
            api::CloseDevice(view);
    }

    // A request the rig destroys at the end.
    POS_Request *make(const std::string &command, const TextValues &params = {})
    {
        POS_Request *r = api::CreateRequest(view, command);
        for (const auto &p : params)
            api::PushRequestParam(r, p.first, p.second);
        owned.push_back(r);
        return r;
    }
    POS_Request *post(const std::string &command, uint8_t mode = 0, const TextValues &params = {})
    {
        POS_Request *r = make(command, params);
        const uint32_t rc = api::PostRequest(r, mode);
        if (rc != POS_OK)
            qWarning("post of %s gave %u", command.c_str(), rc);
        return r;
    }
    // Posted with mode 2 or 3: the library frees it.
    void postFree(const std::string &command, uint8_t mode)
    {
        POS_Request *r = api::CreateRequest(view, command);
        api::PostRequest(r, mode);
    }
    std::string value(POS_Request *r, const std::string &name)
    {
        std::string out;
        api::GetResponseValue(r, name, out);
        return out;
    }
    std::vector<std::string> receivedCommands()
    {
        std::vector<std::string> out;
        for (const auto &r : emu.received())
            out.push_back(r.frame.command);
        return out;
    }

    ManualClock clock;
    tk::Emulator emu;
    LoopDevice dev;
    POS_DeviceView *view = nullptr;
    std::vector<POS_Request *> owned;
    TestFolder folder;
};

} // namespace printertest

#pragma once

#include "LightThread.h"
#include "POS_Device.h"

#include <atomic>
#include <cstdint>

namespace travek_printer {

// The status-polling thread of a printer device: every period it posts the
// device-status command, unless one is still pending. It runs from the first
// successful open until the device is destroyed.
class POS_DeviceChecker : public travek_proto::LightThread
{
public:
    POS_DeviceChecker(POS_Device &device, int32_t period, CheckerClock clock);
    ~POS_DeviceChecker() override;

    // 60 seconds for 0 or a negative period; taken at the next tick.
    void SetPeriod(int32_t period);
    int32_t Period() const { return m_period.load(); }

protected:
    void Run() override;

private:
    std::atomic<int32_t> m_period;
    int64_t m_lastPoll = 0;
    POS_Device &m_device;
    CheckerClock m_clock;
};

} // namespace travek_printer

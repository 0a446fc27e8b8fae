/*
 * Polls a device from its own thread: Run waits for ticks of the given clock and passes each to
 * the device's CheckerTick.
 */
#include "POS_DeviceChecker.h"

#include "PrinterNumbers.h"

#include <exception>

namespace travek_printer {

namespace {
int32_t effectivePeriod(int32_t period)
{
    return period > 0 ? period : DEFAULT_POLLING_PERIOD;
}
} // namespace

POS_DeviceChecker::POS_DeviceChecker(POS_Device &device, int32_t period, CheckerClock clock)
    : m_period(effectivePeriod(period)), m_device(device), m_clock(std::move(clock))
{
}

POS_DeviceChecker::~POS_DeviceChecker()
{
    // The thread uses m_device and m_clock, so it has to end before the members are destroyed.
    RequestStop();
    Join();
}

void POS_DeviceChecker::SetPeriod(int32_t period)
{
    m_period.store(effectivePeriod(period));
}

void POS_DeviceChecker::Run()
{
    PrinterDebugChannel &debug = m_device.DebugChannel();
    // Starts at the present time, so the first tick does not take 0 for the last poll.
    m_lastPoll = m_clock.nowSeconds();
    while (m_clock.waitTick(*this)) {
        // Caught inside the loop, so one failed tick does not end the polling.
        try {
            m_device.CheckerTick(m_clock.nowSeconds(), m_period.load(), m_lastPoll);
        } catch (const std::exception &e) {
            TRAVEK_DEBUG(debug, DEBUG_CHANNEL_ENGINE, 4, "POS_DeviceChecker::Run")
                << "DEVICE_CHECKER: Unexpected error: " << e.what();
        }
    }
    TRAVEK_DEBUG(debug, DEBUG_CHANNEL_ENGINE, 10, "POS_DeviceChecker::Run") << "DEVICE_CHECKER: Finished receiver thread";
}

} // namespace travek_printer

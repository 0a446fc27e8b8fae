/*
 * Brings up a transport's two threads in a fixed order and undoes the finished steps when a start
 * throws std::system_error.
 */
#include "TransportThreads.h"

#include "ApiBarrier.h"
#include "LightThread.h"
#include "ProtocolEngine.h"

#include <system_error>

namespace travek_proto {

bool StartTransportThreads(ProtocolEngine &engine, LightThread &sender, const std::function<void()> &startReceiver,
                           const std::function<void()> &wakeSender, const std::function<void()> &dropLine)
{
    sender.ResetStop();
    try {
        sender.Start();
    } catch (const std::system_error &) {
        dropLine();
        engine.SetError(kOutOfMemory);
        return false;
    }
    try {
        startReceiver();
    } catch (const std::system_error &) {
        // The stop is requested before the wake-up, so a roused sender finds it set; Join comes
        // before dropLine, so the line outlives the sender.
        sender.RequestStop();
        wakeSender();
        sender.Join();
        dropLine();
        engine.SetError(kOutOfMemory);
        return false;
    }
    return true;
}

} // namespace travek_proto

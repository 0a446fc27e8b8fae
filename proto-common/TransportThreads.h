#pragma once

#include <functional>

namespace travek_proto {

class LightThread;
class ProtocolEngine;

// Starts a transport's sender, then its receiver. When either cannot start,
// what did start is stopped and joined, the line is released (dropLine),
// error 1 is set on the engine and the answer is false: nothing runs behind
// a failed open.
bool StartTransportThreads(ProtocolEngine &engine, LightThread &sender, const std::function<void()> &startReceiver,
                           const std::function<void()> &wakeSender, const std::function<void()> &dropLine);

} // namespace travek_proto

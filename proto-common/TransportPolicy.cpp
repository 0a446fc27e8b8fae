/*
 * Passes the sent-frames limit to the policy's handler; without a handler the result is empty,
 * even for a null value, and the identifier is left to the engine.
 */
#include "TransportPolicy.h"

#include "DebugSink.h"

namespace travek_proto {

std::optional<uint32_t> SetMaxSentFrames(const TransportPolicy &policy, DebugSink &debug, void *value)
{
    if (!policy.maxSentFrames)
        return std::nullopt;
    if (!value)
        return kParamMissingValue;
    const int32_t limit = *static_cast<const int32_t *>(value);
    const TransportProfile &p = policy.profile;
    TRAVEK_DEBUG(debug, p.channel, 8, p.paramName) << p.logPrefix << "Setting max sent frames threshold to: " << limit;
    policy.maxSentFrames(limit);
    return kParamOk;
}

} // namespace travek_proto

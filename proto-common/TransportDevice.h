#pragma once

#include "LightThread.h"
#include "TransportPolicy.h"

#include <cstdint>
#include <utility>

namespace travek_proto {

// A protocol library's device class on one transport: the library's engine,
// the sender thread (the object's own) and the transport helper
// (EtherTransport or Rs232Transport) it delegates to. The engine provides
// PolicyFor(profile), the policy its library gives the transport.
template <typename Engine, typename Transport>
class TransportDevice : public Engine, public LightThread
{
public:
    template <typename... Extra>
    explicit TransportDevice(const TransportProfile &profile, Extra &&...extra)
        : m_transport(*this, *this, this->PolicyFor(profile), std::forward<Extra>(extra)...)
    {
    }
    ~TransportDevice() override { CloseTransport(); }

    uint32_t SetDeviceParam(uint32_t id, void *value) override
    {
        if (const auto rc = m_transport.SetParam(id, value))
            return *rc;
        return Engine::SetDeviceParam(id, value);
    }
    bool DeviceRealOpen() override { return m_transport.Open(); }
    bool DeviceRealClose() override { return m_transport.Close(); }

    auto &Link() { return m_transport.Link(); }

protected:
    void Run() override { m_transport.RunSender(); }
    // Joins the transport's threads while the engine still exists.
    void CloseTransport()
    {
        if (m_transport.IsOpen())
            m_transport.Close();
    }

    Transport m_transport;
};

} // namespace travek_proto

#include "DeviceSimulatorCore.h"

namespace testkit {

struct DeviceSimulator::Private::TcpFront
{
};

// Here, where the fronts are complete types.
DeviceSimulator::Private::Private(SimTree tree, const SimOptions &options) : core(std::move(tree), options)
{
    clock.start();
}

DeviceSimulator::Private::~Private()
{
    stopAll();
}

quint16 DeviceSimulator::Private::startTcp(Front)
{
    return 0;
}

void DeviceSimulator::Private::stopTcp()
{
}

quint16 DeviceSimulator::Private::tcpPort(Front) const
{
    return 0;
}

} // namespace testkit

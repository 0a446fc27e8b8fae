#pragma once
// The device the acquisition benchmarks sign at scale: the standard physical
// device's spec over volumes 1 to 3. sideload_bench, verifier_bench and
// import_table_bench keep its signed archive under one name, so that one
// signing serves them all.
#include "DeviceBuilder.h"

namespace bench {

inline testkit::DeviceSpec threeVolumeDevice()
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    spec.volumes.clear();
    for (int v = 1; v <= 3; ++v) {
        testkit::VolumeSpec volume;
        volume.number = v;
        spec.volumes << volume;
    }
    return spec;
}

} // namespace bench

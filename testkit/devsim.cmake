# The loopback device: an FSP file server with faults on demand, read by the
# FSP client's tests and benchmarks.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulatorCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulatorTcp.cpp)

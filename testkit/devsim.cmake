# The loopback device: an FSP file server with faults on demand, read by the
# FSP client's tests and benchmarks.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulatorCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSimulatorTcp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrinterWire.cpp)

set(_devsim_env "TRAVEK_PROTO_LOOPBACK_ONLY=1")
r7_add_test(NAME tst_devsim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_devsim.cpp
    LIBS testkit
    LABELS testkit tsan)
target_include_directories(tst_devsim PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_devsim APPEND PROPERTY ENVIRONMENT "${_devsim_env}")

# libfsplib's client reads the whole tree from the simulator.
r7_add_test(NAME tst_devsim_libfsplib
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_devsim_libfsplib.cpp
    LIBS testkit r7fsp fsplib-check
    LABELS testkit)
target_include_directories(tst_devsim_libfsplib PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_devsim_libfsplib APPEND PROPERTY ENVIRONMENT "${_devsim_env}"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/fsp/tests/lsan-fsplib.supp")

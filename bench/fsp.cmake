# FSP downloads from the loopback device, beside libfsplib in the same run.
r7_add_benchmark(NAME fsp_download_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_download_bench.cpp
    LIBS r7fsp testkit fsplib-check Qt5::Core)
set_property(TEST fsp_download_bench_smoke APPEND PROPERTY ENVIRONMENT "TRAVEK_PROTO_LOOPBACK_ONLY=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/fsp/tests/lsan-fsplib.supp")

# FSP inside device frames over TCP beside UDP, from one simulator.
r7_add_benchmark(NAME fsp_tcp_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_tcp_bench.cpp
    LIBS r7fsp testkit Qt5::Core)
set_property(TEST fsp_tcp_bench_smoke APPEND PROPERTY ENVIRONMENT "TRAVEK_PROTO_LOOPBACK_ONLY=1")

# A device readout against the floor of its FSP round trips: a timing program
# with size, latency and transport options. CTest smoke-runs it at 200
# documents; full-size figures come from running it by hand.
if(TARGET r7kengine AND TARGET testkit)
    add_executable(readout_bench ${CMAKE_CURRENT_LIST_DIR}/ReadoutBench.cpp ${CMAKE_CURRENT_LIST_DIR}/FspFloor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AcquisitionRuns.cpp)
    target_link_libraries(readout_bench PRIVATE r7kengine testkit r7fsp Qt5::Core)
    add_test(NAME readout_bench_smoke COMMAND readout_bench --documents 200 --body-pool 20)
    set_tests_properties(readout_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300
        ENVIRONMENT "TZ=Europe/Warsaw;TRAVEK_PROTO_LOOPBACK_ONLY=1")
endif()

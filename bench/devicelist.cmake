# The main window's device list and device actions: refills at 10, 100 and
# 1 000 cached devices next to the disk cache's own rescan, a header click, a
# filter, the GUI-thread part of a device worker, and the fiscal-memory
# boxes. CTest smoke-runs it at 10 devices.
add_executable(device_list_bench ${CMAKE_CURRENT_LIST_DIR}/DeviceListBench.cpp)
target_link_libraries(device_list_bench PRIVATE r7kengine r7devicerig testkit Qt5::Widgets Qt5::Test)
add_test(NAME device_list_bench_smoke COMMAND device_list_bench --devices 10 --years 1 --repeat 1)
set_tests_properties(device_list_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")

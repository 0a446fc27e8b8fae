r7_add_benchmark(NAME cash_frame_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cash_frame_bench.cpp
    LIBS proto-travek-cash-core)

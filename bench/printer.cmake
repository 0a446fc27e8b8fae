r7_add_benchmark(NAME printer_frame_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_frame_bench.cpp
    LIBS proto-travek-printer-core)

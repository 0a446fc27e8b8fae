r7_add_benchmark(NAME bench_bcd SOURCES ${CMAKE_CURRENT_LIST_DIR}/BcdBench.cpp LIBS r7utils r7bcdcore Qt5::Core)

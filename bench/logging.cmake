r7_add_benchmark(NAME bench_logging SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoggingBench.cpp LIBS tracelog Qt5::Core)

r7_add_benchmark(NAME bench_utils_misc SOURCES ${CMAKE_CURRENT_LIST_DIR}/UtilsMiscBench.cpp LIBS r7utils Qt5::Core)

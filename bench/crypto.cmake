r7_add_benchmark(NAME bench_crypto
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_crypto.cpp
    LIBS r7utils testkit)

# The fixed-width formatter: lines per second per layout, and linear building.
r7_add_benchmark(NAME bench_formatter SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatterBench.cpp LIBS r7pdfrender Qt5::Core)
set_property(TEST bench_formatter_smoke APPEND PROPERTY ENVIRONMENT "R7_BENCH_SMOKE=1")

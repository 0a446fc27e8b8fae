# bench_reportworker: the report worker printing documents (text and PDF), the
# configuration-change register over long lists next to its read-and-parse
# floor, and the text writer next to python (reports_floor.py).
r7_add_benchmark(NAME bench_reportworker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReportWorkerBench.cpp
    LIBS r7kengine r7shdata testkit Qt5::Widgets)
target_include_directories(bench_reportworker PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests/documents)
set_property(TEST bench_reportworker_smoke APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
set_property(TEST bench_reportworker_smoke APPEND PROPERTY LABELS r7kengine-reports)

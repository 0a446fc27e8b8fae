# The fiscal dump handler at device scale (a timing main: --documents=100000,1000000;
# the CTest smoke run uses 500 documents).
add_executable(fiscal_dump_handler_bench ${CMAKE_CURRENT_LIST_DIR}/FiscalDumpHandlerBench.cpp)
target_link_libraries(fiscal_dump_handler_bench PRIVATE r7kengine testkit Qt5::Core)
add_test(NAME fiscal_dump_handler_bench_smoke COMMAND fiscal_dump_handler_bench --documents=500)
set_tests_properties(fiscal_dump_handler_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

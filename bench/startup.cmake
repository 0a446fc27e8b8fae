# Start-up to the first paint of the main window, over whole runs of the
# start-up probe (a timing main of its own: each sample is a process).
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/StartupBench.cpp)
target_link_libraries(startup_bench PRIVATE testkit Qt5::Core)
target_compile_definitions(startup_bench PRIVATE R7_STARTUP_PROBE="$<TARGET_FILE:startup_probe>")
add_dependencies(startup_bench startup_probe)
add_test(NAME startup_bench_smoke COMMAND startup_bench --runs 2)
set_tests_properties(startup_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/engine/tests/support/lsan-qt-offscreen.supp")

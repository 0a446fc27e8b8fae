# Start-up to the first paint of the main window, over whole runs of the
# start-up probe (a timing main of its own: each sample is a process).
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/StartupBench.cpp)
target_link_libraries(startup_bench PRIVATE testkit Qt5::Core)
add_dependencies(startup_bench startup_probe)
add_test(NAME startup_bench_smoke COMMAND startup_bench --runs 2)
set_tests_properties(startup_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300
    ENVIRONMENT "${R7_SANITIZER_ENV}")

# Document index benchmarks: small timing programs with a size option. CTest
# smoke-runs them at a few thousand documents; full-size figures come from
# running them by hand in a release build.
function(r7_protmem_index_benchmark name source)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${source})
    target_link_libraries(${name} PRIVATE r7protmem r7devcatalog Qt5::Sql Qt5::Core ${ARGN})
endfunction()

# Dating and importing take a device description from the catalogue library.
if(TARGET r7devcatalog)
    r7_protmem_index_benchmark(protmem_fixtime_bench ProtMemFixTimeBench.cpp)
    add_test(NAME protmem_fixtime_bench_smoke COMMAND protmem_fixtime_bench --rows 3000 --compare)
    set_tests_properties(protmem_fixtime_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300)
endif()

if(TARGET r7devcatalog)
    r7_protmem_index_benchmark(protmem_import_bench ProtMemImportBench.cpp testkit)
    add_test(NAME protmem_import_bench_smoke COMMAND protmem_import_bench --documents 2000)
    set_tests_properties(protmem_import_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300)
endif()

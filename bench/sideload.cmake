# The sideloader's index rebuild and folder load against SQLite floors of the
# same rows: a timing program with a size option. CTest smoke-runs it at 500
# documents; full-size figures come from running it by hand.
if(TARGET r7kengine AND TARGET testkit)
    add_executable(sideload_bench ${CMAKE_CURRENT_LIST_DIR}/SideloadBench.cpp ${CMAKE_CURRENT_LIST_DIR}/IndexFloor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AcquisitionRuns.cpp)
    target_link_libraries(sideload_bench PRIVATE r7kengine testkit Qt5::Sql Qt5::Core)
    add_test(NAME sideload_bench_smoke COMMAND sideload_bench --documents 500 --body-pool 50
        --cache ${CMAKE_BINARY_DIR}/bench-data)
    set_tests_properties(sideload_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300 ENVIRONMENT "TZ=Europe/Warsaw")
endif()
# The import of a device whose archive carries a time-stamp table, beside
# the same import without it (time and peak memory, each in a process of its
# own), and the import's check of the entries besides the documents beside
# the whole-read check it replaced. CTest smoke-runs it at 500 documents; the
# 2 000 000-document figures come from running it by hand.
if(TARGET r7kengine AND TARGET testkit)
    add_executable(import_table_bench ${CMAKE_CURRENT_LIST_DIR}/ImportTableBench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AcquisitionRuns.cpp)
    target_link_libraries(import_table_bench PRIVATE r7kengine testkit Qt5::Core)
    add_test(NAME import_table_bench_smoke COMMAND import_table_bench --documents 500 --body-pool 50 --repeat 20
        --cache ${CMAKE_BINARY_DIR}/bench-data)
    set_tests_properties(import_table_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300 ENVIRONMENT "TZ=Europe/Warsaw")
endif()

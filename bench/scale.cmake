# The whole spine at device scale (bench/ScaleRun.cpp): readout, a re-read
# of the unchanged device, export, import, the cache archive, the main
# window's lists and the reports of one generated device, each next to its
# floor. CTest smoke-runs it at 300
# documents; the 200 000 and 2 000 000-document figures come from running it
# by hand in a RelWithDebInfo build. The lists step runs
# mainwindow_lists_bench, which must be built beside it.
if(TARGET r7kengine AND TARGET testkit AND TARGET mainwindow_lists_bench)
    add_executable(scale_run
        ${CMAKE_CURRENT_LIST_DIR}/ScaleRun.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScaleSteps.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScaleReports.cpp
        ${CMAKE_CURRENT_LIST_DIR}/AcquisitionRuns.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FspFloor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/IndexFloor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PdfFloor.cpp)
    target_include_directories(scale_run PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests/documents)
    target_link_libraries(scale_run PRIVATE r7kengine r7shdata r7fsp testkit Qt5::Widgets Qt5::Sql)
    add_dependencies(scale_run mainwindow_lists_bench)
    add_test(NAME scale_run_smoke COMMAND scale_run --documents 300 --threads 2
        --data ${CMAKE_BINARY_DIR}/bench-data/scale)
    set_tests_properties(scale_run_smoke PROPERTIES LABELS "bench" TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Warsaw;TRAVEK_PROTO_LOOPBACK_ONLY=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
endif()

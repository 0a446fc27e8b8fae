# The sale-lines report, the document CSV export through the main window, the
# viewer's stepping and the sale summary as the selection or the archive
# grows, next to their floors (python ones in bench/mainreports_floor.py).
# CTest smoke-runs it small; the full figures come from running it by hand.
add_executable(bench_mainreports ${CMAKE_CURRENT_LIST_DIR}/MainReportsBench.cpp)
target_link_libraries(bench_mainreports PRIVATE r7kengine r7mainwindowrig r7salerig testkit Qt5::Widgets Qt5::Test)
add_test(NAME bench_mainreports_smoke COMMAND bench_mainreports --lines 2000 --documents 5000 --viewer 300
    --summary 2000)
set_tests_properties(bench_mainreports_smoke PROPERTIES LABELS "bench;r7kengine-mainreports" TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${R7_SANITIZER_ENV}")

# The main window's documents list on a generated device: opening it,
# re-sorting and filtering, first rows against SQLite's own first row, and
# the longest GUI-thread block. CTest smoke-runs it at 20 000 documents; the
# 2 000 000-document figures come from running it by hand in a
# RelWithDebInfo build.
find_package(SQLite3 REQUIRED)
add_executable(mainwindow_lists_bench ${CMAKE_CURRENT_LIST_DIR}/MainWindowListsBench.cpp)
target_link_libraries(mainwindow_lists_bench PRIVATE r7kengine r7salerig r7mainwindowrig testkit Qt5::Widgets Qt5::Sql
    Qt5::Test SQLite::SQLite3)
# Pairs for the few statements that take 30 ms at this size: the repeats and
# the check that the floor runs the list's own statement take part.
add_test(NAME mainwindow_lists_bench_smoke COMMAND mainwindow_lists_bench --documents 20000 --pairs 2 --pairs-above 30)
set_tests_properties(mainwindow_lists_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
# The sale page at the same size: entering it in pairs (left and entered
# again with the bounds forgotten) and the first sale result.
add_test(NAME mainwindow_lists_bench_sale_smoke COMMAND mainwindow_lists_bench --documents 20000 --sale-lines 2
    --pairs 2 --pairs-above 0 --only "^sale: no condition$")
set_tests_properties(mainwindow_lists_bench_sale_smoke PROPERTIES LABELS "bench" TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")

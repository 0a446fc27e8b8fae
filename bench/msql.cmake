# The SQL layer filling a shown table view from a generated "documents.db":
# first rows, whole result, GUI-thread gaps. CTest smoke-runs it at 20 000
# documents; the 2 000 000-document figures come from running it by hand in
# a RelWithDebInfo build.
find_package(SQLite3 REQUIRED)
add_executable(msql_model_bench ${CMAKE_CURRENT_LIST_DIR}/MsqlModelBench.cpp)
target_include_directories(msql_model_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/tests/shell)
target_link_libraries(msql_model_bench PRIVATE r7kengine testkit Qt5::Widgets Qt5::Sql Qt5::Test SQLite::SQLite3)
add_test(NAME msql_model_bench_smoke COMMAND msql_model_bench --documents 20000)
# The offscreen platform's own leak of its screen is suppressed as for the
# widget tests.
set_tests_properties(msql_model_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/engine/tests/support/lsan-qt-offscreen.supp")

# The asynchronous SQL layer and its table model.
add_library(r7sqlrig STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SqlRig.h
    ${CMAKE_CURRENT_LIST_DIR}/SqlRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShellRig.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentListStatements.h)
target_include_directories(r7sqlrig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7sqlrig PUBLIC r7kengine r7guitest testkit Qt5::Sql Qt5::Test PRIVATE SQLite::SQLite3)

# Leaves a query running at exit; tst_msqlquery reads what it prints.
add_executable(msql_exit_probe ${CMAKE_CURRENT_LIST_DIR}/../msql_exit_probe.cpp)
target_link_libraries(msql_exit_probe PRIVATE r7kengine Qt5::Sql SQLite::SQLite3)

r7_add_test(NAME tst_msqlquery
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_msqlquery.cpp
    LIBS r7sqlrig r7protmem r7devcatalog
    LABELS r7kengine tsan
    TIMEOUT 1200)
add_dependencies(tst_msqlquery msql_exit_probe)

r7_add_test(NAME tst_msqlquerymodel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_msqlquerymodel.cpp
    LIBS r7sqlrig
    LABELS r7kengine
    TIMEOUT 1200)

# Seeded random interleavings; R7_MSQL_STRESS_SEED repeats a run.
r7_add_test(NAME tst_msqlstress
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_msqlstress.cpp
    LIBS r7sqlrig
    LABELS r7kengine tsan
    TIMEOUT 600)

r7_add_test(NAME tst_msqlchunk
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_msqlchunk.cpp
    LIBS r7sqlrig
    LABELS r7kengine)

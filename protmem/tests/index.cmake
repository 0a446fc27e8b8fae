# Index tests whose results must not depend on the host's time zone run
# twice: under a zone with DST changes and under UTC.
function(r7_protmem_index_test_in_zones name)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw")
    add_test(NAME ${name}_utc COMMAND ${name})
    get_test_property(${name} LABELS _labels)
    get_test_property(${name} TIMEOUT _timeout)
    set_tests_properties(${name}_utc PROPERTIES LABELS "${_labels}" TIMEOUT ${_timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;R7_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};TZ=UTC")
endfunction()

r7_add_test(NAME tst_protmemdb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemdb.cpp
    LIBS r7protmem testkit tracelog Qt5::Sql LABELS r7protmem)
r7_add_test(NAME tst_protmempaths SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmempaths.cpp
    LIBS r7protmem testkit tracelog Qt5::Sql LABELS r7protmem)

# Dating takes a device description, which the catalogue library provides.
if(TARGET r7devcatalog)
    r7_add_test(NAME tst_protmemdating SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemdating.cpp
        LIBS r7protmem r7devcatalog testkit tracelog LABELS r7protmem)
    r7_protmem_index_test_in_zones(tst_protmemdating)
endif()

r7_add_test(NAME tst_protmemimport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemimport.cpp
    LIBS r7protmem r7devcatalog testkit tracelog LABELS r7protmem)
r7_protmem_index_test_in_zones(tst_protmemimport)

# A write's transaction that SQLite ended by itself, or in which a read
# failed: nothing after it commits. The test ends SQLite's transaction
# behind the index's back, on the same libsqlite3 as Qt's driver.
find_package(SQLite3 REQUIRED)
r7_add_test(NAME tst_protmemtransaction SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemtransaction.cpp
    LIBS r7protmem r7devcatalog testkit tracelog Qt5::Sql SQLite::SQLite3 LABELS r7protmem)

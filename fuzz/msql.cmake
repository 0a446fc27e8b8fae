# A device's "documents.db" of any bytes, read through the SQL layer as the
# document list reads it.
r7_add_fuzz_target(NAME fuzz_msql_dbfile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MsqlDbFileFuzz.cpp
    LIBS r7kengine Qt5::Sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_msql_dbfile)
target_include_directories(fuzz_msql_dbfile PRIVATE ${CMAKE_SOURCE_DIR}/engine/tests/shell)

# "documents.db" files with chosen rows, or of any size by fixed rules.
find_package(SQLite3 REQUIRED)
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DocumentIndex.cpp)
target_link_libraries(testkit PRIVATE SQLite::SQLite3)

r7_add_test(NAME tst_testkit_documentindex
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_testkit_documentindex.cpp
    LIBS testkit r7protmem
    LABELS testkit)

# Typed writers of the sale-document records of journal files.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JournalSaleRecords.cpp)

r7_add_test(NAME tst_journalsalewriters
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_journalsalewriters.cpp
    LIBS testkit
    LABELS testkit)
# The hand-made payloads are shared with the reader's tests.
target_include_directories(tst_journalsalewriters PRIVATE ${CMAKE_SOURCE_DIR}/protmem/tests)

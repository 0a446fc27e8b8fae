# Journal document files: record payloads field by field, and whole files
# record by record (malformed ones included).
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/JournalPayload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JournalDocumentWriter.cpp)

r7_add_test(NAME tst_journalwriter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_journalwriter.cpp
    LIBS testkit
    LABELS testkit)

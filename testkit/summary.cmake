# Journal records behind the document summary (fiscalisation, daily reports,
# text chains, events, graphics) and one canonical document per type.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/JournalSummaryRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CanonicalDocuments.cpp)

r7_add_test(NAME tst_journalsummarywriters
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_journalsummarywriters.cpp
    LIBS testkit
    LABELS testkit)

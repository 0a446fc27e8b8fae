# Typed writers of the text, mark, route and fiscal-report records the
# document renderer's record walk draws.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JournalTextRecords.cpp)
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RecordFamilies.cpp)

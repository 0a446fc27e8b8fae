# Typed writers of the reference and lottery-code records the document
# renderer draws.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JournalReferenceRecords.cpp)

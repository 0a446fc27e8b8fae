# Whole journal documents with chosen values for the document index.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SaleDocument.cpp)

r7_add_test(NAME tst_saledocument
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_saledocument.cpp
    LIBS testkit r7protmem r7devcatalog r7fm
    LABELS testkit)

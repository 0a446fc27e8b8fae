# Whole journal documents with chosen values for the document index.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SaleDocument.cpp)

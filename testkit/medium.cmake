target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MediumDescription.cpp)

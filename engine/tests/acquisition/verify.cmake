# Tests of the data verifier.
r7_add_test(NAME tst_dataverifier
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataverifier.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan
    TIMEOUT 1200)
target_include_directories(tst_dataverifier PRIVATE ${CMAKE_CURRENT_LIST_DIR})

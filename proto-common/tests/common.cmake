r7_add_test(NAME tst_protocommon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protocommon.cpp
    LIBS proto-common LABELS proto-common tsan TIMEOUT 60)

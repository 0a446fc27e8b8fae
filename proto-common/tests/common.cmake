r7_add_test(NAME tst_protocommon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protocommon.cpp
    LIBS proto-common LABELS proto-common tsan TIMEOUT 60)
set_property(TEST tst_protocommon APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-qt.supp")

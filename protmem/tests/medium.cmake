r7_add_test(NAME tst_keltravekdat SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keltravekdat.cpp
    LIBS r7protmem testkit LABELS r7protmem)

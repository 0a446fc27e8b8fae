# Tests of the name dictionary.
r7_add_test(NAME tst_nametables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nametables.cpp
    LIBS r7kengine
    LABELS r7kengine)

r7_add_test(NAME tst_protmemdb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemdb.cpp
    LIBS r7protmem testkit tracelog Qt5::Sql LABELS r7protmem)
r7_add_test(NAME tst_protmempaths SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmempaths.cpp
    LIBS r7protmem testkit tracelog Qt5::Sql LABELS r7protmem)

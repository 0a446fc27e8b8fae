# The sale-lines report on a snapshot of sale lines.
r7_add_test(NAME tst_salelinesreport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salelinesreport.cpp
    LIBS r7kengine testkit
    LABELS r7kengine r7kengine-mainreports)

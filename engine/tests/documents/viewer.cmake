# The sale-lines report on a snapshot of sale lines.
r7_add_test(NAME tst_salelinesreport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salelinesreport.cpp
    LIBS r7kengine
    LABELS r7kengine r7kengine-mainreports)
target_compile_definitions(tst_salelinesreport PRIVATE SALELINES_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")

# The document summary against canonical and hand-made documents; the
# fiscalisation record, text chains and daily reports.
r7_add_test(NAME tst_protmemsummary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemsummary.cpp
    LIBS r7protmem testkit
    LABELS r7protmem)
# The local texts must come from the built-in table, whatever the host's zone.
set_property(TEST tst_protmemsummary APPEND PROPERTY ENVIRONMENT "TZ=UTC")
r7_add_test(NAME tst_protmemfiscal
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemfiscal.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS r7protmem tracelog testkit
    LABELS r7protmem)
target_include_directories(tst_protmemfiscal PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_protmemfiscal APPEND PROPERTY ENVIRONMENT "LANG=C.UTF-8")

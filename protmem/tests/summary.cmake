# The document summary against canonical and hand-made documents; the
# fiscalisation record, text chains and daily reports.
r7_add_test(NAME tst_protmemsummary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemsummary.cpp
    LIBS r7protmem testkit
    LABELS r7protmem)
# The local texts must come from the built-in table, whatever the host's zone.
set_property(TEST tst_protmemsummary APPEND PROPERTY ENVIRONMENT "TZ=UTC")

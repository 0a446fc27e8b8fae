r7_add_test(NAME tst_protmemfile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protmemfile.cpp ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS r7protmem tracelog testkit
    LABELS r7protmem)
target_include_directories(tst_protmemfile PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# Journal texts must not follow the host's locale, so run under a UTF-8 one.
set_property(TEST tst_protmemfile APPEND PROPERTY ENVIRONMENT "LANG=C.UTF-8")

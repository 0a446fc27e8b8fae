r7_add_test(NAME tst_protmemfilesale
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tst_protmemfilesale.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SaleFixtures.h
        ${CMAKE_CURRENT_LIST_DIR}/SaleRecordChecks.h
        ${CMAKE_CURRENT_LIST_DIR}/LogCapture.h
    LIBS r7protmem tracelog testkit
    LABELS r7protmem)
target_include_directories(tst_protmemfilesale PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_protmemfilesale APPEND PROPERTY ENVIRONMENT "LANG=C.UTF-8")

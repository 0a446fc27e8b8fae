# The sale-analysis page: its statements, filter and list.
add_library(r7salerig STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SaleRig.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueuedInput.h
    ${CMAKE_CURRENT_LIST_DIR}/QueuedInput.cpp)
target_include_directories(r7salerig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7salerig PUBLIC r7mainwindowrig)

r7_add_test(NAME tst_salestatements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salestatements.cpp
    LIBS r7salerig r7sqlrig
    LABELS r7kengine
    TIMEOUT 900)

foreach(_test tst_salefilter tst_salelist tst_filterclicks)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp)
        r7_add_gui_test(NAME ${_test}
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
            LIBS r7salerig r7sqlrig r7protmem
            LABELS r7kengine
            TIMEOUT 900)
    endif()
endforeach()

foreach(_test tst_code128 tst_ean13 tst_barcodetables)
    r7_add_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS r7barcodeengine r7barcodecore testkit Qt5::Gui
        LABELS r7barcodeengine)
    target_include_directories(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()

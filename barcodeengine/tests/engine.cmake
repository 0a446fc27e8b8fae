r7_add_test(NAME tst_barcodeengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_barcodeengine.cpp
    LIBS r7barcodeengine r7barcodecore tracelog testkit Qt5::Gui
    LABELS r7barcodeengine)
target_include_directories(tst_barcodeengine PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The encoders live in a static core: none of their names may leave the
# shared library, which exports only the two public classes.
find_program(R7_NM nm)
if(R7_NM)
    add_test(NAME r7barcodeengine_exports
        COMMAND ${CMAKE_COMMAND} -DNM=${R7_NM} -DLIBRARY=$<TARGET_FILE:r7barcodeengine>
                -P ${CMAKE_CURRENT_LIST_DIR}/CheckBarcodeExports.cmake)
    set_tests_properties(r7barcodeengine_exports PROPERTIES LABELS r7barcodeengine)
endif()

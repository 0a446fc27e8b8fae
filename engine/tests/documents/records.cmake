# Tests of the renderer's record walk: sale documents, totals and payments,
# tickets and invoice blocks, fiscal-report documents.
foreach(_test tst_saledocuments tst_documenttotals tst_documentblocks tst_fiscalreportdocuments)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp)
        r7_add_gui_test(NAME ${_test}
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp ${CMAKE_CURRENT_LIST_DIR}/DocumentRig.h
                    ${CMAKE_CURRENT_LIST_DIR}/RecordRig.h
            LIBS testkit r7pdfrender r7onlinereports r7barcodeengine
            LABELS r7kengine r7kengine-documents
            TIMEOUT 600)
        target_include_directories(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    endif()
endforeach()

# Tests of the document renderer: markup, frame and loading, graphics, header
# texts and barcodes, the print-out of drawn documents, the standard device's
# documents against their golden lines.
foreach(_test tst_textmarkup tst_documentrenderer tst_documentgraphics tst_documentprint tst_standarddocuments)
    set(_labels "")
    if(_test STREQUAL "tst_documentprint")
        set(_labels tsan) # the print job runs on a worker thread
    endif()
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp ${CMAKE_CURRENT_LIST_DIR}/DocumentRig.h
        LIBS testkit r7pdfrender r7onlinereports r7barcodeengine
        LABELS r7kengine r7kengine-documents ${_labels}
        TIMEOUT 600)
    target_include_directories(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
# Its golden lines hold the documents' local times.
set_property(TEST tst_standarddocuments APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw")

# The two page renderers, end to end through the page loop and read back with
# poppler (and zxing for a barcode on a page).
target_sources(pdfrender_testsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RendererJobs.h
    ${CMAKE_CURRENT_LIST_DIR}/RendererJobs.cpp)
# Many pages written and read back: slow under the sanitizers on a busy machine.
pdfrender_test(NAME tst_pdfrenderer TIMEOUT 1200)
pdfrender_test(NAME tst_pdfrendererdocuments TIMEOUT 900)
# A real QR symbol, drawn in the test, proves a barcode survives into the PDF.
target_link_libraries(tst_pdfrendererdocuments PRIVATE qrcodegencpp)

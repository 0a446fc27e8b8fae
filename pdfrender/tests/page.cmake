# The page scene, image item, PDF output and the page loop. They measure text
# and write PDFs, so they run on the offscreen platform with the report fonts
# checked first, a pinned zone and a UTF-8 locale. Artefact pictures go to the
# build folder for a human look.
add_library(pdfrender_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/TestReport.h ${CMAKE_CURRENT_LIST_DIR}/TestReport.cpp)
target_link_libraries(pdfrender_testsupport PUBLIC r7pdfrender testkit Qt5::Test Qt5::Widgets)
target_include_directories(pdfrender_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(pdfrender_testsupport PUBLIC
    R7_PDF_ARTEFACTS="${CMAKE_BINARY_DIR}/artefacts/pdfrender")

# pdfrender_test(NAME name [TIMEOUT s] [LABELS ...]): a test with a QApplication on the
# offscreen platform, whose own screen leak Qt never frees (suppressed).
function(pdfrender_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    r7_add_test(NAME ${ARG_NAME}
        SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${ARG_NAME}.cpp
        LIBS pdfrender_testsupport
        LABELS r7pdfrender ${ARG_LABELS}
        TIMEOUT ${ARG_TIMEOUT})
    set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT
        "TZ=Europe/Warsaw" "LANG=C.UTF-8" "LC_ALL=C.UTF-8"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/engine/tests/support/lsan-qt-offscreen.supp")
endfunction()

foreach(name tst_graphicsimageitem tst_asyncreportshelper tst_pdfoutput tst_asyncreportsbase)
    pdfrender_test(NAME ${name})
endforeach()
# The abort flag is written by the GUI thread and read by the worker.
pdfrender_test(NAME tst_reportabort LABELS tsan)

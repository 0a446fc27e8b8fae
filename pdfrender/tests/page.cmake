# The page scene, image item, PDF output and the page loop. They measure text
# and write PDFs, so they run on the offscreen platform with the report fonts
# checked first, a pinned zone and a UTF-8 locale. Artefact pictures go to the
# build folder for a human look.
add_library(pdfrender_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/TestReport.h ${CMAKE_CURRENT_LIST_DIR}/TestReport.cpp)
target_link_libraries(pdfrender_testsupport PUBLIC r7pdfrender testkit Qt5::Test Qt5::Widgets)
target_include_directories(pdfrender_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set(_pdfrender_artefacts "R7_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/artefacts")

# pdfrender_test(NAME name [TIMEOUT s] [LABELS ...]): a test with a QApplication on the
# offscreen platform (its screen leak is in cmake/lsan-thirdparty.supp).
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
        "TZ=Europe/Warsaw" "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "${_pdfrender_artefacts}")
endfunction()

foreach(name tst_graphicsimageitem tst_asyncreportshelper tst_pdfoutput tst_asyncreportsbase)
    pdfrender_test(NAME ${name})
endforeach()
# The abort flag is written by the GUI thread and read by the worker.
pdfrender_test(NAME tst_reportabort LABELS tsan)

# Two of the above under a fontconfig set-up in which "monospace" is Noto Sans
# Mono, as on many desktops; skipped where that font is not installed. The
# three write the same artefact files, so they never run at once.
add_test(NAME pdfrender_noto_monospace
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/noto_monospace.sh
            $<TARGET_FILE:tst_graphicsimageitem> $<TARGET_FILE:tst_pdfoutput>)
set_tests_properties(pdfrender_noto_monospace PROPERTIES
    LABELS r7pdfrender
    SKIP_RETURN_CODE 77
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;R7_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};${R7_SANITIZER_ENV};TZ=Europe/Warsaw;LANG=C.UTF-8;LC_ALL=C.UTF-8")
set_property(TEST pdfrender_noto_monospace APPEND PROPERTY ENVIRONMENT "${_pdfrender_artefacts}")
set_property(TEST tst_graphicsimageitem tst_pdfoutput pdfrender_noto_monospace
    APPEND PROPERTY RESOURCE_LOCK pdfrender_artefacts)

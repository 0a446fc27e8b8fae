# The periodic report, its selection and daily-report printing.
r7_add_report_test(tst_periodselection)
r7_add_report_test(tst_printdaily)
r7_add_report_test(tst_periodreport)

# A test-only tool: the long scenario's files, any report as text and PDF, and
# the fuzz seeds.
add_executable(fmreporttool ${CMAKE_CURRENT_LIST_DIR}/fmreporttool.cpp)
target_include_directories(fmreporttool PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The page geometry of the report renderer's tests places the --bands figures.
target_link_libraries(fmreporttool PRIVATE r7onlinereports r7pdfrender pdfrender_testsupport r7fm r7devcatalog testkit
    Qt5::Widgets)

# Independent checks: a python recomputation of the scenario's periodic
# reports, poppler's reading of a year's PDF, and the library's link line.
set(R7_REPORT_SCRIPT_ENV "QT_QPA_PLATFORM=offscreen;TZ=Europe/Warsaw;LANG=C.UTF-8;LC_ALL=C.UTF-8")
# The tool's PDF run has a QApplication, whose offscreen screen Qt never frees.
set(R7_REPORT_PDF_ENV "${R7_REPORT_SCRIPT_ENV};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
    add_test(NAME fmreports_period_python
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/period_recompute.py $<TARGET_FILE:fmreporttool>)
    set_tests_properties(fmreports_period_python PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_SCRIPT_ENV}")
    # report_pdf_check.py reads a report's PDF back with poppler, column band by
    # column band, against the text form of the same run.
    add_test(NAME fmreports_period_pdf
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/report_pdf_check.py $<TARGET_FILE:fmreporttool>
            1 "RAPORT OKRESOWY" --period --dates 2014-01-01 2014-12-31)
    set_tests_properties(fmreports_period_pdf PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_PDF_ENV}")
endif()
add_test(NAME fmreports_needed_libraries
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/needed_libraries.sh $<TARGET_FILE:r7onlinereports>)
set_tests_properties(fmreports_needed_libraries PROPERTIES LABELS r7onlinereports TIMEOUT 60)

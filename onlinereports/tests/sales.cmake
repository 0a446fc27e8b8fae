# The sale-documents report.
r7_add_report_test(tst_salereport)

# An independent python recomputation of the scenario's sale reports, and
# poppler's reading of a month's sale report as PDF.
if(Python3_FOUND)
    add_test(NAME fmreports_sale_python
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sale_recompute.py $<TARGET_FILE:fmreporttool>)
    set_tests_properties(fmreports_sale_python PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_SCRIPT_ENV}")
    add_test(NAME fmreports_sale_pdf
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/report_pdf_check.py $<TARGET_FILE:fmreporttool>
            1 "RAPORT DOKUMENTÓW SPRZEDAŻY Z PAMIĘCI FISKALNEJ" --sale --dates 2014-03-01 2014-03-31)
    set_tests_properties(fmreports_sale_pdf PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_PDF_ENV}")
endif()

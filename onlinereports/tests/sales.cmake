# The sale-documents report.
r7_add_report_test(tst_salereport)

# An independent python recomputation of the scenario's sale reports.
if(Python3_FOUND)
    add_test(NAME fmreports_sale_python
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sale_recompute.py $<TARGET_FILE:fmreporttool>)
    set_tests_properties(fmreports_sale_python PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_SCRIPT_ENV}")
endif()

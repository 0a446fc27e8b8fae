# The event report.
r7_add_report_test(tst_eventreport)

# An independent python count of the scenario's events per kind.
if(Python3_FOUND)
    add_test(NAME fmreports_events_python
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/event_recompute.py $<TARGET_FILE:fmreporttool>)
    set_tests_properties(fmreports_events_python PROPERTIES LABELS r7onlinereports TIMEOUT 600
        ENVIRONMENT "${R7_REPORT_SCRIPT_ENV}")
endif()

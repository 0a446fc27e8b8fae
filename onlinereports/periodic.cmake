# The periodic report: the selection of a period's daily reports, the sums and
# the report text, daily-report printing and the VAT section.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7DamagedEntries.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DamagedEntries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportErrors.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportSelection.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportSelection.cpp)

# The fiscal event report.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineEventReportFM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineEventReportFM.cpp)

# The sale-documents report.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineSaleReportFM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineSaleReportFM.cpp)

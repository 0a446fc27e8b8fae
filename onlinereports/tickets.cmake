# The reduced-fare tickets report.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineReducedTicketsReportFM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineReducedTicketsReportFM.cpp)

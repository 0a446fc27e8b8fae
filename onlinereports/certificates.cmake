# The certificates report.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineCertificatesReportFM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlineCertificatesReportFM.cpp)

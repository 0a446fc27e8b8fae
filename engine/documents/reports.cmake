# The report worker (every report kind on a thread of its own), the one way
# reports write their files, the configuration reports and the fiscal-memory
# report parameter dialog.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportOutput.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELAsyncReports.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELAsyncReports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigChangeReport_p.h
    ${CMAKE_CURRENT_LIST_DIR}/ConfigChangeReport.h
    ${CMAKE_CURRENT_LIST_DIR}/ConfigChangeReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CurrentConfigReport.h
    ${CMAKE_CURRENT_LIST_DIR}/CurrentConfigReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReportParamsDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReportParamsDialog.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS r7pdfrender r7onlinereports r7fm)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog r7utils)

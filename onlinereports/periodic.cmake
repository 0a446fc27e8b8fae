# The periodic report: the selection of a period's daily reports, the sums and
# the report text, daily-report printing and the VAT section.
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7DamagedEntries.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DamagedEntries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportErrors.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportSelection.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportSelection.cpp)
list(APPEND R7ONLINEREPORTS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportState.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportText.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReportText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7PeriodSums.h
    ${CMAKE_CURRENT_LIST_DIR}/R7PeriodSums.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7PeriodReportWriter.h
    ${CMAKE_CURRENT_LIST_DIR}/R7PeriodReportWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlinePeriodReportFM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OnlinePeriodReportFM.cpp)
list(APPEND R7ONLINEREPORTS_PUBLIC_LIBS r7pdfrender)
# Its file-local amount() has the same signature as R7PeriodReportWriter.cpp's:
# never in a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7OnlinePeriodReportFM.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

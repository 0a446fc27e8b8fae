r7_add_benchmark(NAME fm_reports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FmReportsBench.cpp
    LIBS r7onlinereports r7fm r7devcatalog r7pdfrender testkit tracelog Qt5::Core)

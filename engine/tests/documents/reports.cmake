# Tests of the report worker, its output files and the configuration reports.
r7_add_gui_test(NAME tst_reportworker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reportworker.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportWorkerRig.h
    LIBS testkit r7pdfrender r7onlinereports
    LABELS r7kengine r7kengine-reports tsan
    TIMEOUT 900)
target_include_directories(tst_reportworker PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/onlinereports/tests)

r7_add_gui_test(NAME tst_configreports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_configreports.cpp ${CMAKE_CURRENT_LIST_DIR}/ConfigReportFixtures.h
        ${CMAKE_CURRENT_LIST_DIR}/ReportWorkerRig.h
    LIBS testkit r7pdfrender r7onlinereports
    LABELS r7kengine r7kengine-reports tsan
    TIMEOUT 600)
target_include_directories(tst_configreports PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/engine/documents)

# The sale-lines report run by the worker: streamed text and CSV, PDF.
r7_add_gui_test(NAME tst_salelinesworker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salelinesworker.cpp ${CMAKE_CURRENT_LIST_DIR}/SaleLinesFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/ReportWorkerRig.h
    LIBS testkit r7pdfrender r7onlinereports
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 600)
target_include_directories(tst_salelinesworker PRIVATE ${CMAKE_CURRENT_LIST_DIR})

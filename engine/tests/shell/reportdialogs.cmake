# The report dialogs: fiscal-memory report parameters and the output format.
r7_add_gui_test(NAME tst_reportdialogs
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reportdialogs.cpp
    LIBS testkit r7onlinereports
    LABELS r7kengine r7kengine-dialogs
    TIMEOUT 300)
target_include_directories(tst_reportdialogs PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/onlinereports/tests)

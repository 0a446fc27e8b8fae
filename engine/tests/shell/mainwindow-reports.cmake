# The document viewer and its entry from the main window's lists.
r7_add_gui_test(NAME tst_documentview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentview.cpp
    LIBS r7mainwindowrig r7protmem
    LABELS r7kengine r7kengine-viewer tsan
    TIMEOUT 600)

# The journal reports' selections, checked with the sqlite3 tool.
r7_add_test(NAME tst_journalselection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_journalselection.cpp
    LIBS r7mainwindowrig
    LABELS r7kengine r7kengine-mainreports)

# The document list's CSV lines and the sale-selection summary.
r7_add_test(NAME tst_documentcsv
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentcsv.cpp
    LIBS r7kengine testkit
    LABELS r7kengine r7kengine-mainreports)
r7_add_gui_test(NAME tst_salesummary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salesummary.cpp
    LIBS r7mainwindowrig r7salerig
    LABELS r7kengine r7kengine-mainreports)

# Python's csv module reads the hand-written document CSV as the export must
# write it (the export's own files are checked by the tests that write them).
add_test(NAME check_csv_documents_golden
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_csv.py documents
            ${CMAKE_CURRENT_LIST_DIR}/../documents/data/documents.csv
            ${CMAKE_CURRENT_LIST_DIR}/../documents/data/documents.json)
set_tests_properties(check_csv_documents_golden PROPERTIES LABELS "r7kengine;r7kengine-mainreports")

# The print actions, the sale-lines report from the sale list and the
# document list's CSV export, on an opened device.
r7_add_gui_test(NAME tst_printactions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printactions.cpp ${CMAKE_CURRENT_LIST_DIR}/PrintRig.h
    LIBS r7salerig r7protmem testkit
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 900)
target_include_directories(tst_printactions PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../documents)
# The report runs of the main window on fiscal memory, virtual devices and
# signatures. Preview files go to a folder that outlives the program, so the
# check after it can see them removed with the application object.
add_library(r7mainreportsrig STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MainReportsRig.h
    ${CMAKE_CURRENT_LIST_DIR}/MainReportsRig.cpp)
target_include_directories(r7mainreportsrig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7mainreportsrig PUBLIC r7devicerig r7kengine testkit Qt5::Widgets)
r7_add_gui_test(NAME tst_mainreports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainreports.cpp
    LIBS r7mainreportsrig r7devicerig r7mainwindowrig r7protmem
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 900)
set(_r7_preview_dir ${CMAKE_CURRENT_BINARY_DIR}/tst_mainreports-previews)
set_property(TEST tst_mainreports APPEND PROPERTY ENVIRONMENT "R7_PREVIEW_DIR=${_r7_preview_dir}")
set_tests_properties(tst_mainreports PROPERTIES FIXTURES_SETUP mainreports_previews)
add_test(NAME tst_mainreports_previews_removed
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_previews_removed.py ${_r7_preview_dir}/previews.txt)
set_tests_properties(tst_mainreports_previews_removed PROPERTIES
    FIXTURES_REQUIRED mainreports_previews
    LABELS "r7kengine;r7kengine-mainreports")

# A virtual device's fiscal reports after the rebuild of its fiscal memory.
r7_add_gui_test(NAME tst_virtualreports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_virtualreports.cpp
    LIBS r7mainreportsrig r7devicerig r7mainwindowrig r7protmem
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 900)

# The signature listing and check of the chosen documents.
r7_add_gui_test(NAME tst_signatureactions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signatureactions.cpp
    LIBS r7devicerig r7mainwindowrig r7protmem
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 900)

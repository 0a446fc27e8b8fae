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
    LIBS r7kengine
    LABELS r7kengine r7kengine-mainreports)
r7_add_gui_test(NAME tst_salesummary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_salesummary.cpp
    LIBS r7mainwindowrig
    LABELS r7kengine r7kengine-mainreports)
foreach(_test tst_documentcsv tst_salesummary)
    target_compile_definitions(${_test} PRIVATE DOCCSV_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/../documents/data")
endforeach()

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
    LIBS r7salerig r7protmem
    LABELS r7kengine r7kengine-mainreports tsan
    TIMEOUT 900)
target_compile_definitions(tst_printactions PRIVATE
    CHECK_CSV_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/check_csv.py")

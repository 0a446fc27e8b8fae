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
foreach(_test tst_documentcsv tst_salesummary)
    r7_add_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS r7kengine
        LABELS r7kengine r7kengine-mainreports)
    target_compile_definitions(${_test} PRIVATE DOCCSV_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/../documents/data")
endforeach()

# Python's csv module reads the hand-written document CSV as the export must
# write it (the export's own files are checked by the tests that write them).
add_test(NAME check_csv_documents_golden
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_csv.py documents
            ${CMAKE_CURRENT_LIST_DIR}/../documents/data/documents.csv
            ${CMAKE_CURRENT_LIST_DIR}/../documents/data/documents.json)
set_tests_properties(check_csv_documents_golden PROPERTIES LABELS "r7kengine;r7kengine-mainreports")

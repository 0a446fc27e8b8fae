# The document viewer and its entry from the main window's lists.
r7_add_gui_test(NAME tst_documentview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentview.cpp
    LIBS r7mainwindowrig r7protmem
    LABELS r7kengine r7kengine-viewer tsan
    TIMEOUT 600)

# The main window closed while each kind of its background jobs runs.
r7_add_gui_test(NAME tst_jobclose
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jobclose.cpp
    LIBS r7mainreportsrig r7devicerig r7mainwindowrig r7sqlrig r7protmem
    LABELS r7kengine tsan
    TIMEOUT 600)

# The main window's form, by object name.
r7_add_gui_test(NAME tst_mainwindowform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowform.cpp
    LABELS r7kengine)

# The communication settings dialog and the readout dialog, inside the
# program's application object.
r7_add_gui_test(NAME tst_commsettingsdialog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commsettingsdialog.cpp
    LABELS r7kengine)
target_include_directories(tst_commsettingsdialog PRIVATE ${CMAKE_CURRENT_LIST_DIR})

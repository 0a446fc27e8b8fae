# The settings dialog and the main window's "Ustawienia" action; jq and
# sha256sum read the saved file.
r7_add_gui_test(NAME tst_settingsdialog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsdialog.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellRig.h
    LIBS tracelog testkit
    LABELS r7kengine)
target_include_directories(tst_settingsdialog PRIVATE ${CMAKE_CURRENT_LIST_DIR})

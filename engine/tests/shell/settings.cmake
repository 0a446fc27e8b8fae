# Settings file and device-name codec.
r7_add_test(NAME tst_settings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellRig.h
    LIBS r7kengine testkit
    LABELS r7kengine)
target_include_directories(tst_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR})

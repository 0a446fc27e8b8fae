# The main window's form, by object name.
r7_add_gui_test(NAME tst_mainwindowform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowform.cpp
    LABELS r7kengine)

# What the main window's tests and benchmark share.
add_library(r7mainwindowrig STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowRig.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowRig.cpp)
target_include_directories(r7mainwindowrig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7mainwindowrig PUBLIC r7kengine testkit Qt5::Widgets Qt5::Test)

foreach(_test tst_mainwindowrules)
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS r7mainwindowrig r7sqlrig
        LABELS r7kengine)
endforeach()

r7_add_test(NAME tst_windowplacement
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplacement.cpp
    LIBS r7kengine
    LABELS r7kengine)

r7_add_test(NAME tst_liststatements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_liststatements.cpp
    LIBS r7mainwindowrig r7sqlrig
    LABELS r7kengine
    TIMEOUT 900)

foreach(_test tst_opendevice tst_documentfilter tst_listmodels tst_payforms tst_documentlist tst_mainwindowsetup)
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS r7mainwindowrig r7sqlrig r7protmem
        LABELS r7kengine
        TIMEOUT 600)
endforeach()

# The list views' delegates that remember size hints.
r7_add_gui_test(NAME tst_memostyleddelegate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_memostyleddelegate.cpp
    LABELS r7kengine)

# Every caption of the main window shows whole with the program's fonts,
# on a screen wide enough for the sizes it tries (an X server of its own).
r7_add_gui_test(NAME tst_mainwindowlayout
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowlayout.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CaptionCheck.h
            ${CMAKE_CURRENT_LIST_DIR}/CaptionCheck.cpp
    LABELS r7kengine)
set_property(TEST tst_mainwindowlayout APPEND PROPERTY ENVIRONMENT "R7_XVFB_SCREEN=1920x1200")

# The main window fits real screens of the common sizes and scales, each row
# on an X server of its own.
r7_add_gui_test(NAME tst_mainwindowscreens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowscreens.cpp
            ${CMAKE_CURRENT_LIST_DIR}/CaptionCheck.h
            ${CMAKE_CURRENT_LIST_DIR}/CaptionCheck.cpp
    LABELS r7kengine
    TIMEOUT 900)
# Each starts X servers.
set_property(TEST tst_mainwindowlayout tst_mainwindowscreens APPEND PROPERTY RESOURCE_LOCK xvfb)

# The busy dialog, the small dialogs, the header marks and the check-list combo.
foreach(_test tst_headersstates tst_checkablecombo tst_waiterdialog tst_smalldialogs)
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LABELS r7kengine)
    target_include_directories(${_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()

# Every dialog opens inside its screen's available area, and over its
# window; also on X servers of its own with a window manager.
r7_add_gui_test(NAME tst_dialogscreenfit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dialogscreenfit.cpp
    LABELS r7kengine
    TIMEOUT 900)
set_property(TEST tst_dialogscreenfit APPEND PROPERTY RESOURCE_LOCK xvfb)

# The application object, the about dialog and the start-up of the program.
foreach(_test tst_kelapp tst_aboutdialog)
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS tracelog
        LABELS r7kengine)
endforeach()

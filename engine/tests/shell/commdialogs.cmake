# The communication settings dialog and the readout dialog, inside the
# program's application object.
r7_add_gui_test(NAME tst_commsettingsdialog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commsettingsdialog.cpp
    LABELS r7kengine)
target_include_directories(tst_commsettingsdialog PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Fake workers on threads of their own; real device folders for the settling.
r7_add_gui_test(NAME tst_readoutdialog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readoutdialog.cpp
    LIBS testkit tracelog
    LABELS r7kengine tsan
    TIMEOUT 900)
# The readout's rig: the loopback device and the folder consistency check.
target_include_directories(tst_readoutdialog PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/../acquisition)
set_property(TEST tst_readoutdialog APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

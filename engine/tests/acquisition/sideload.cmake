# Tests of the sideloader and of the device-folder pieces it shares with the
# readout. Local times are pinned to Poland (entry times, time stamps).
set(_r7_sideload_env "TZ=Europe/Warsaw")

r7_add_test(NAME tst_sideloadguards
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sideloadguards.cpp
    LIBS r7kengine testkit
    LABELS r7kengine)
target_include_directories(tst_sideloadguards PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_sideloadguards APPEND PROPERTY ENVIRONMENT ${_r7_sideload_env})
# Threads of one program make one new device's folder at once.
set_property(TEST tst_sideloadguards APPEND PROPERTY LABELS tsan)

foreach(_t sideloader folderload archiveimport indexrebuild fmbuild)
    # The import's tests write exports of large entries and cancel checks of
    # tens of GiB: on a busy machine they take many minutes.
    if(_t STREQUAL "archiveimport")
        set(_timeout 1200)
    else()
        set(_timeout 600)
    endif()
    r7_add_test(NAME tst_${_t}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_t}.cpp
        LIBS r7kengine testkit
        LABELS r7kengine
        TIMEOUT ${_timeout})
    target_include_directories(tst_${_t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    set_property(TEST tst_${_t} APPEND PROPERTY ENVIRONMENT ${_r7_sideload_env})
endforeach()
set_property(TEST tst_sideloader APPEND PROPERTY LABELS tsan)
# Its cancel table re-reads a device too, served on the loopback: the FSP
# client refuses any other address.
set_property(TEST tst_archiveimport APPEND PROPERTY ENVIRONMENT "TRAVEK_PROTO_LOOPBACK_ONLY=1")
# and runs a folder load in a helper process whose directory reads strace slows.
add_dependencies(tst_archiveimport sideload_runner)
# The rebuilt fiscal memory crosses threads at the hand-over.
set_property(TEST tst_fmbuild APPEND PROPERTY LABELS tsan)

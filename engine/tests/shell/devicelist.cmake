# The main window's device list and its actions on whole devices.
add_library(r7devicerig STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DeviceActionsRig.h
    ${CMAKE_CURRENT_LIST_DIR}/DeviceActionsRig.cpp)
target_include_directories(r7devicerig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7devicerig PUBLIC r7kengine r7guitest testkit Qt5::Widgets Qt5::Test)

foreach(_test tst_devicelist tst_devicereading tst_deviceloading tst_deviceexportverify tst_devicereports
        tst_devicebusy tst_unsettleddevice tst_devicemidappend)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp)
        r7_add_gui_test(NAME ${_test}
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
            LIBS r7devicerig r7mainwindowrig r7sqlrig r7protmem
            LABELS r7kengine
            TIMEOUT 600)
    endif()
endforeach()

# The digests of the sideloader's rig.
target_include_directories(tst_deviceexportverify PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../acquisition)

# The readout's rig: the loopback device and the folder consistency check.
target_include_directories(tst_devicereading PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../acquisition)
set_property(TEST tst_devicereading APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")
set_property(TEST tst_devicereading APPEND PROPERTY LABELS tsan)

# Opening, re-reading and rebuilding a device that another process writes
# (a helper holding its folder's lock and its database).
target_include_directories(tst_devicebusy PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../acquisition)
set_property(TEST tst_devicebusy APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

# A device whose folder a cut-off write left unsettled: opening it and asking
# for its rebuild name the way out; a re-read replaces a folder where nothing
# opens.
target_include_directories(tst_unsettleddevice PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../acquisition)
set_property(TEST tst_unsettleddevice APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

# Verifying, exporting, reporting on and opening a document of a device that
# another process is appending to (append_holder holds its folder mid-append).
target_include_directories(tst_devicemidappend PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../acquisition)
add_dependencies(tst_devicemidappend append_holder)

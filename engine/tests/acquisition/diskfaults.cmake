# A full disk and an I/O error at one call of a writer of a device folder
# (a re-read, an import over a known device, an index rebuild), made by
# strace in a helper process: the write fails or stands whole, and the next
# start leaves the folder so. Local times are pinned to Poland, and the FSP
# client refuses any address outside 127.0.0.0/8.
r7_add_test(NAME tst_diskfaults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_diskfaults.cpp ${CMAKE_CURRENT_LIST_DIR}/SyscallTrace.h ${CMAKE_CURRENT_LIST_DIR}/WriterRig.h
        ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
    LIBS r7kengine testkit r7fsp
    LABELS r7kengine
    TIMEOUT 1200)
target_include_directories(tst_diskfaults PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(tst_diskfaults readout_runner sideload_runner)
set_property(TEST tst_diskfaults APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

# Two copies of the program on one data folder: a writer of a device folder
# in a helper process, held by strace at one of its calls, while a second
# process scans the data folder (scan_runner) or writes the same device.
# Local times are pinned to Poland, and the FSP client refuses any address
# outside 127.0.0.0/8.
add_executable(scan_runner ${CMAKE_CURRENT_LIST_DIR}/scan_runner.cpp)
target_link_libraries(scan_runner PRIVATE r7kengine testkit Qt5::Core)

r7_add_test(NAME tst_secondprogram
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_secondprogram.cpp ${CMAKE_CURRENT_LIST_DIR}/SyscallTrace.h ${CMAKE_CURRENT_LIST_DIR}/WriterRig.h
        ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
    LIBS r7kengine testkit r7fsp
    LABELS r7kengine
    TIMEOUT 1200)
target_include_directories(tst_secondprogram PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(tst_secondprogram readout_runner sideload_runner scan_runner)
set_property(TEST tst_secondprogram APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

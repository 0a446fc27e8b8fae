# The writers of a device folder as strace sees them: each runs in a helper
# process (readout_runner, sideload_runner) whose writes, syncs, renames and
# removals are checked against the writer protocol, and which strace kills at
# one call before the cache is started again. Local times are pinned to
# Poland, and the FSP client refuses any address outside 127.0.0.0/8.
add_executable(sideload_runner ${CMAKE_CURRENT_LIST_DIR}/sideload_runner.cpp)
target_link_libraries(sideload_runner PRIVATE r7kengine Qt5::Core)

r7_add_test(NAME tst_writerorder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_writerorder.cpp ${CMAKE_CURRENT_LIST_DIR}/SyscallTrace.h ${CMAKE_CURRENT_LIST_DIR}/WriterRig.h
        ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
    LIBS r7kengine testkit r7fsp
    LABELS r7kengine
    TIMEOUT 1200)
target_include_directories(tst_writerorder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(tst_writerorder readout_runner sideload_runner)
set_property(TEST tst_writerorder APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

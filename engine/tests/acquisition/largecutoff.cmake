# Writes cut off where the archive's last bytes alone cannot tell: a re-read
# of a device whose ZIP directory is larger than 64 KiB, killed inside its
# append, and an import over a known device that is refused for damaged
# entries, killed on its way back. Each writer runs in a helper process
# (readout_runner, sideload_runner), recorded by strace; the import is killed
# by strace, the re-read by largecutoff_killer, a library preloaded into it
# that counts the archive's writes over all of its threads. Local times are
# pinned to Poland, and the FSP client refuses any address outside
# 127.0.0.0/8.
add_library(largecutoff_killer MODULE ${CMAKE_CURRENT_LIST_DIR}/largecutoff_killer.cpp)
target_link_libraries(largecutoff_killer PRIVATE ${CMAKE_DL_LIBS})
# Loaded ahead of a sanitizer's runtime, it must not need one.
target_compile_options(largecutoff_killer PRIVATE -fno-sanitize=all)
set_property(TARGET largecutoff_killer PROPERTY LINK_OPTIONS "")

r7_add_test(NAME tst_largecutoff
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_largecutoff.cpp ${CMAKE_CURRENT_LIST_DIR}/SyscallTrace.h ${CMAKE_CURRENT_LIST_DIR}/WriterRig.h
        ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h ${CMAKE_CURRENT_LIST_DIR}/SideloadTestRig.h
    LIBS r7kengine testkit r7fsp
    LABELS r7kengine
    TIMEOUT 1200)
target_include_directories(tst_largecutoff PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(tst_largecutoff PRIVATE LARGECUTOFF_KILLER="$<TARGET_FILE:largecutoff_killer>")
add_dependencies(tst_largecutoff readout_runner sideload_runner largecutoff_killer)
set_property(TEST tst_largecutoff APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

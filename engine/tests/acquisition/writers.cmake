# The writers of a device folder (readout, folder load, import, index
# rebuild) as strace sees them from outside: each runs in a helper process
# (readout_runner, sideload_runner) on the shared rig (WriterRig.h). Local
# times are pinned to Poland, and the FSP client refuses any address outside
# 127.0.0.0/8.
add_executable(sideload_runner ${CMAKE_CURRENT_LIST_DIR}/sideload_runner.cpp ${CMAKE_CURRENT_LIST_DIR}/RunnerLog.h)
target_link_libraries(sideload_runner PRIVATE r7kengine testkit Qt5::Core)

set(_r7_writer_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# r7_add_writer_test(NAME [TIMEOUT s] [SOURCES extra...] [DEPENDS extra targets...])
function(r7_add_writer_test NAME)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 1200)
    endif()
    r7_add_test(NAME ${NAME}
        SOURCES ${_r7_writer_tests_dir}/${NAME}.cpp ${_r7_writer_tests_dir}/SyscallTrace.h
            ${_r7_writer_tests_dir}/WriterRig.h ${_r7_writer_tests_dir}/ReadoutRig.h ${ARG_SOURCES}
        LIBS r7kengine testkit r7fsp
        LABELS r7kengine
        TIMEOUT ${ARG_TIMEOUT}
        ARGS ${ARG_ARGS})
    target_include_directories(${NAME} PRIVATE ${_r7_writer_tests_dir})
    add_dependencies(${NAME} readout_runner sideload_runner ${ARG_DEPENDS})
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")
endfunction()

# Their writes, syncs, renames and removals checked against the writer
# protocol, and each killed by strace at one call before the cache is started
# again.
r7_add_writer_test(tst_writerorder)

# A full disk and an I/O error at one call of a re-read, an import over a
# known device or an index rebuild, made by strace: the write fails or stands
# whole, and the next start leaves the folder so.
r7_add_writer_test(tst_diskfaults)

# Two copies of the program on one data folder: a writer held by strace at one
# of its calls while a second process scans the data folder (scan_runner) or
# writes the same device.
add_executable(scan_runner ${_r7_writer_tests_dir}/scan_runner.cpp)
target_link_libraries(scan_runner PRIVATE r7kengine testkit Qt5::Core)
r7_add_writer_test(tst_secondprogram DEPENDS scan_runner)

# Another copy of the program holding a device folder in the middle of an
# append, for the tests of actions on a device being written elsewhere.
add_executable(append_holder ${_r7_writer_tests_dir}/append_holder.cpp)
target_link_libraries(append_holder PRIVATE r7kengine Qt5::Core)

# A device folder linked from elsewhere (moved to another disk), written by
# every writer and recovered after a cut-off write; and a file system that
# keeps no locks, or refuses one.
r7_add_writer_test(tst_linkedfolder DEPENDS scan_runner)

# A cut-off write whose index is then damaged: the next start settles the
# folder by its archives, and the next write or the rebuild makes the index
# again from the archive kept.
r7_add_writer_test(tst_brokenindex DEPENDS scan_runner)

# Writes cut off where the archive's last bytes alone cannot tell: a re-read
# of a device whose ZIP directory is larger than 64 KiB, killed inside its
# append, and an import over a known device that is refused for damaged
# entries, killed on its way back. The import is killed by strace, the
# re-read by largecutoff_killer, a library preloaded into it that counts the
# archive's writes over all of its threads.
add_library(largecutoff_killer MODULE ${_r7_writer_tests_dir}/largecutoff_killer.cpp)
target_link_libraries(largecutoff_killer PRIVATE ${CMAKE_DL_LIBS})
# Loaded ahead of a sanitizer's runtime, it must not need one.
target_compile_options(largecutoff_killer PRIVATE -fno-sanitize=all)
set_property(TARGET largecutoff_killer PROPERTY LINK_OPTIONS "")
r7_add_writer_test(tst_largecutoff SOURCES ${_r7_writer_tests_dir}/SideloadTestRig.h DEPENDS largecutoff_killer)
target_compile_definitions(tst_largecutoff PRIVATE LARGECUTOFF_KILLER="$<TARGET_FILE:largecutoff_killer>")

# Every device folder a cut-off write leaves unsettled, and its way out: a
# folder where nothing opens written over by an import of an export and by a
# readout of the device, each cut off or failing before and after its commit;
# one whose archive does not open, with its index or without, the same; and
# each other text's way out, taken. Two writers killed at each of their steps
# take it past twenty minutes on a busy machine.
r7_add_writer_test(tst_unsettledfolder TIMEOUT 1800 DEPENDS scan_runner)

# Recovery's own steps cut off: each rename and removal of the start that
# puts a cut-off write in order, killed there or failing once, the index
# damaged before or after it; the start after it leaves what the recovery
# rules call right.
r7_add_writer_test(tst_recoveryorder DEPENDS scan_runner)

# A backup that a writer of a known device cannot remove after its commit
# (an import's three, a re-read's and a folder load's), the index then
# damaged: the next start leaves the archive, the description and the index
# of one side of the write.
r7_add_writer_test(tst_backupdrops DEPENDS scan_runner)

# A device file that cannot be read now (the system refused or failed an open
# or a read: EACCES, EIO) told apart from a damaged one: the start, opening
# the device and every writer leave the folder as it is and say which file
# could not be read; the first start after the fault is gone does what one
# without it does. Opening a device runs in a process of its own
# (settle_runner), as the scan does (scan_runner), so strace can fail its calls.
add_executable(settle_runner ${_r7_writer_tests_dir}/settle_runner.cpp)
target_link_libraries(settle_runner PRIVATE r7kengine testkit Qt5::Core)
# Its tables of faults on reads and on looks are ctests of their own, so that
# they run side by side.
r7_add_writer_test(tst_unreadablefiles DEPENDS scan_runner settle_runner
    ARGS aFileTheUserCannotRead eachJudgementOfAFileThatCannotBeRead aFolderTheStartCannotWhollyRead)
add_test(NAME tst_unreadablefiles_looks COMMAND tst_unreadablefiles eachLookThatFails)
foreach(_r7_property ENVIRONMENT TIMEOUT LABELS)
    get_property(_r7_value TEST tst_unreadablefiles PROPERTY ${_r7_property})
    set_property(TEST tst_unreadablefiles_looks PROPERTY ${_r7_property} "${_r7_value}")
endforeach()

# A source that fails while a writer reads it (a copied folder, an export, a
# re-read's own archive under its copy check): each look, open and listing
# failing once, made by strace; the run says so, naming what it could not
# read, or ends whole, and a run after it ends as one that never had the fault.
r7_add_writer_test(tst_failingsources)

# A device file kept on another disk and linked back in its place, read by
# the start, opening and an export and written by each writer, also killed
# at each of its renames; and a pipe in a device file's place, which no
# start, opening or writer waits on.
r7_add_writer_test(tst_linkedfiles DEPENDS scan_runner settle_runner)

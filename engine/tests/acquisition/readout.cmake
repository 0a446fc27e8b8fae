# Tests of the readout against the loopback device. Local times are pinned to
# Poland (document dates), and the FSP client refuses any address outside
# 127.0.0.0/8.
# A table of readouts is one test function to QtTest: its watchdog gets the
# CTest time-out instead of its own 300 s (slow, shared CI machines).
set(_r7_readout_env "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1" "QTEST_FUNCTION_TIMEOUT=1700000")

foreach(_t readoutphase1 readoutphase2 readoutthreads)
    r7_add_test(NAME tst_${_t}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_t}.cpp ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
        LIBS r7kengine testkit r7fsp
        LABELS r7kengine
        TIMEOUT 900)
    target_include_directories(tst_${_t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    set_property(TEST tst_${_t} APPEND PROPERTY ENVIRONMENT ${_r7_readout_env})
endforeach()
set_property(TEST tst_readoutthreads APPEND PROPERTY LABELS tsan)

# The download's writer threads against a serial write, and the ends that
# come while files wait to be written.
r7_add_test(NAME tst_readoutwriter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readoutwriter.cpp ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
    LIBS r7kengine testkit r7fsp Qt5::Sql
    LABELS r7kengine tsan
    TIMEOUT 900)
target_include_directories(tst_readoutwriter PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_property(TEST tst_readoutwriter APPEND PROPERTY ENVIRONMENT ${_r7_readout_env})

# Phase 2 in a process of its own: killed at exact points, or under a
# file-size limit for a full disk.
add_executable(readout_runner ${CMAKE_CURRENT_LIST_DIR}/readout_runner.cpp ${CMAKE_CURRENT_LIST_DIR}/RunnerLog.h)
target_link_libraries(readout_runner PRIVATE r7kengine testkit Qt5::Core)

r7_add_test(NAME tst_readoutfailures
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readoutfailures.cpp
    LIBS r7kengine testkit r7fsp
    LABELS r7kengine
    TIMEOUT 1800)
target_include_directories(tst_readoutfailures PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(tst_readoutfailures readout_runner)
set_property(TEST tst_readoutfailures APPEND PROPERTY ENVIRONMENT ${_r7_readout_env})

# The cached-copy check on its own; its failures under a descriptor or memory
# limit in a probe process, whose limits leave the test's process alone.
add_executable(copy_check_probe ${CMAKE_CURRENT_LIST_DIR}/copy_check_probe.cpp)
target_link_libraries(copy_check_probe PRIVATE r7kengine testkit Qt5::Core)
r7_add_test(NAME tst_cachedcopycheck
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cachedcopycheck.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan)
add_dependencies(tst_cachedcopycheck copy_check_probe)

# The application object, the about dialog and the start-up of the program.
foreach(_test tst_kelapp tst_aboutdialog)
    r7_add_gui_test(NAME ${_test}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}.cpp
        LIBS tracelog
        LABELS r7kengine)
endforeach()

# The start-up as a whole: a launcher of its own that reports what the real
# start-up did, run in child processes (each in a fresh per-user root).
add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/../startup_probe.cpp)
target_link_libraries(startup_probe PRIVATE r7kengine r7guitest tracelog)
r7_add_version_block(startup_probe PRODUCT_NAME "TRAVEK KEL" PRODUCT_VERSION 1.9.9.0 FILE_VERSION 1.9.9.0)

r7_add_test(NAME tst_startup
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
    LIBS r7kengine testkit Qt5::Network
    LABELS r7kengine
    TIMEOUT 900)
target_compile_definitions(tst_startup PRIVATE R7_OBJCOPY="${R7_OBJCOPY_PROGRAM}")
add_dependencies(tst_startup startup_probe)
# The children are Qt programs on the offscreen platform: they inherit the
# leak suppressions r7_add_test gives the test (cmake/lsan-thirdparty.supp).

# The version record and the version block that the build writes.
foreach(_probe fileversion_probe fileversion_probe_quoted)
    add_executable(${_probe} ${CMAKE_CURRENT_LIST_DIR}/../fileversion_probe.cpp)
    target_link_libraries(${_probe} PRIVATE r7kengine tracelog)
endforeach()
r7_add_version_block(fileversion_probe PRODUCT_NAME "TRAVEK KEL" PRODUCT_VERSION 1.9.9.0 FILE_VERSION 3.0.6.850)
# Quotes and backslashes must reach the block as written.
r7_add_version_block(fileversion_probe_quoted PRODUCT_NAME "Kasa \"A\" \\ B" PRODUCT_VERSION 2.0 FILE_VERSION 2.0.0.1)

r7_add_test(NAME tst_fileversion
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fileversion.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellRig.h
    LIBS r7kengine testkit
    LABELS r7kengine)
target_include_directories(tst_fileversion PRIVATE ${CMAKE_CURRENT_LIST_DIR})
find_package(Git QUIET)
target_compile_definitions(tst_fileversion PRIVATE
    R7_OBJCOPY="${R7_OBJCOPY_PROGRAM}"
    R7_READELF="${R7_READELF_PROGRAM}"
    R7_CMAKE="${CMAKE_COMMAND}"
    R7_GIT="${GIT_EXECUTABLE}")
add_dependencies(tst_fileversion fileversion_probe fileversion_probe_quoted)

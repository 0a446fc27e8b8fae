# Whole signed devices (physical and virtual) with fault switches, written as
# file trees and ZIP archives through QuaZip directly; a large mode feeds the
# benchmarks.
# Found once per build: the package makes its target global, which only the
# first folder to find it may do.
if(NOT TARGET QuaZip::QuaZip)
    find_package(QuaZip-Qt5 REQUIRED)
endif()
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBuilderDocs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBuilderLarge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBuilderPrinted.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBuilderZip.cpp)
target_link_libraries(testkit PUBLIC QuaZip::QuaZip Threads::Threads)

r7_add_test(NAME tst_devicebuilder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tst_devicebuilder.cpp
    LIBS testkit
    LABELS testkit
    TIMEOUT 600)
set_property(TEST tst_devicebuilder APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw")

add_executable(tk_write_device ${CMAKE_CURRENT_LIST_DIR}/tools/write_device.cpp)
target_link_libraries(tk_write_device PRIVATE testkit)

# The independent check of the standard devices, as ZIPs and as trees.
foreach(_flavour physical virtual)
    add_test(NAME check_device_${_flavour}
        COMMAND bash -c "set -e; d=$(mktemp -d); trap 'rm -rf \"$d\"' EXIT; \
\"$0\" ${_flavour} zip \"$d/c.zip\"; python3 \"$1\" \"$d/c.zip\" > \"$d/out\"; cat \"$d/out\"; \
grep -q ' 0 failed$' \"$d/out\"; \"$0\" ${_flavour} tree \"$d/t\"; python3 \"$1\" \"$d/t\" | tee \"$d/out2\"; \
grep -q ' 0 failed$' \"$d/out2\""
            $<TARGET_FILE:tk_write_device> ${CMAKE_CURRENT_LIST_DIR}/tools/check_device.py)
    set_tests_properties(check_device_${_flavour} PROPERTIES LABELS testkit TIMEOUT 600 ENVIRONMENT "TZ=Europe/Warsaw")
endforeach()

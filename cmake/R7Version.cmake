# The version block and build texts of a program.
#
# r7_add_version_block(<target> [PRODUCT_NAME name] [PRODUCT_VERSION a.b.c.d] [FILE_VERSION a.b.c.d])
#
# Puts a non-allocated ELF section ".r7version" into the program, read back by
# R7FileVersion: UTF-8 lines "Key=Value" (ProductName, ProductVersion,
# FileVersion, FileDescription), then a NUL. It costs no memory at run time,
# and objcopy can replace or remove it. The program also gets the header
# r7_build_info.h with r7build::revision, r7build::date and r7build::tag.
#
# The revision and date are regenerated on every build by a cmake -P step that
# rewrites the source only when the revision or a configured value changed,
# so a build of an unchanged revision relinks nothing. The date is the time
# the revision was first built here, or SOURCE_DATE_EPOCH when that is set.

set(R7_PRODUCT_NAME "TRAVEK KEL" CACHE STRING
    "Product name in the version block (a branded build sets a name without TRAVEK)")
set(R7_PRODUCT_VERSION "${PROJECT_VERSION}.0" CACHE STRING "Product version text in the version block")
set(R7_FILE_VERSION "" CACHE STRING "File version: four numbers 0-65535 (empty: the product version)")
set(R7_RELEASE_TAG "tag_${PROJECT_VERSION}" CACHE STRING "Release tag of the build texts")

set(_R7_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/R7VersionBlock.cmake)

# The tests read and rewrite the block with binutils' readelf and objcopy, the
# tools whoever inspects an installed program has at hand. Under clang CMake's
# own CMAKE_READELF and CMAKE_OBJCOPY are LLVM's, whose string dump shows each
# line break of the block as a dot.
find_program(R7_READELF_PROGRAM readelf REQUIRED)
find_program(R7_OBJCOPY_PROGRAM objcopy REQUIRED)

string(ASCII 1 _r7_first_control)
string(ASCII 31 _r7_last_control)
function(_r7_check_version_text what value)
    if(value MATCHES "[;${_r7_first_control}-${_r7_last_control}]")
        message(FATAL_ERROR "${what} \"${value}\" holds a semicolon or a control character (a line break, for one)")
    endif()
endfunction()

function(r7_add_version_block target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PRODUCT_VERSION;FILE_VERSION" "" ${ARGN})
    if(NOT DEFINED ARG_PRODUCT_NAME)
        set(ARG_PRODUCT_NAME "${R7_PRODUCT_NAME}")
    endif()
    if(NOT ARG_PRODUCT_VERSION)
        set(ARG_PRODUCT_VERSION "${R7_PRODUCT_VERSION}")
    endif()
    if(NOT ARG_FILE_VERSION)
        set(ARG_FILE_VERSION "${R7_FILE_VERSION}")
    endif()
    if(NOT ARG_FILE_VERSION)
        set(ARG_FILE_VERSION "${ARG_PRODUCT_VERSION}")
    endif()
    _r7_check_version_text("PRODUCT_NAME" "${ARG_PRODUCT_NAME}")
    _r7_check_version_text("PRODUCT_VERSION" "${ARG_PRODUCT_VERSION}")
    _r7_check_version_text("R7_RELEASE_TAG" "${R7_RELEASE_TAG}")
    if(NOT ARG_FILE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "FILE_VERSION \"${ARG_FILE_VERSION}\" of ${target} is not four dotted numbers")
    endif()
    foreach(i 1 2 3 4)
        if(CMAKE_MATCH_${i} GREATER 65535)
            message(FATAL_ERROR "FILE_VERSION \"${ARG_FILE_VERSION}\" of ${target}: numbers go up to 65535")
        endif()
    endforeach()

    set(dir ${CMAKE_CURRENT_BINARY_DIR}/r7version_${target})
    file(CONFIGURE OUTPUT ${dir}/r7_build_info.h CONTENT [[
#pragma once

// Build texts of this program, fixed when it was built.
namespace r7build {
extern const char revision[]; // git describe --long --all, e.g. heads/master-0-g49a5581; "unknown" outside git
extern const char date[];     // e.g. "Tue Mar 24 16:50:20 2020" (UTC)
extern const char tag[];      // the release tag
} // namespace r7build
]])
    set(source ${dir}/r7_version_block.cpp)
    find_package(Git QUIET)
    add_custom_target(${target}_version_block
        COMMAND ${CMAKE_COMMAND}
            -DOUT=${source}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DGIT=${GIT_EXECUTABLE}
            -DPRODUCT_NAME=${ARG_PRODUCT_NAME}
            -DPRODUCT_VERSION=${ARG_PRODUCT_VERSION}
            -DFILE_VERSION=${ARG_FILE_VERSION}
            -DRELEASE_TAG=${R7_RELEASE_TAG}
            -P ${_R7_VERSION_SCRIPT}
        BYPRODUCTS ${source}
        COMMENT "Version block of ${target}"
        VERBATIM)
    set_source_files_properties(${source} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${source})
    target_include_directories(${target} PRIVATE ${dir})
    add_dependencies(${target} ${target}_version_block)
endfunction()

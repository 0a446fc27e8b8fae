# Helpers every folder uses, so libraries, tests, benchmarks and fuzz targets
# are all built the same way.

# r7_add_library(TARGET [STATIC] [EXPORT_NAME NAME] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library (or a static PIC one) whose folder is its public include
# directory, with a generated "<target>_export.h" defining <EXPORT_NAME>_EXPORT.
function(r7_add_library target)
    cmake_parse_arguments(ARG "STATIC" "EXPORT_NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    if(ARG_STATIC)
        add_library(${target} STATIC ${ARG_SOURCES})
    else()
        add_library(${target} SHARED ${ARG_SOURCES})
    endif()
    if(NOT ARG_EXPORT_NAME)
        string(TOUPPER "${target}" ARG_EXPORT_NAME)
        string(REPLACE "-" "_" ARG_EXPORT_NAME "${ARG_EXPORT_NAME}")
    endif()
    string(REPLACE "-" "_" _file "${target}")
    generate_export_header(${target}
        BASE_NAME ${ARG_EXPORT_NAME}
        EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${_file}_export.h)
    if(ARG_STATIC)
        target_compile_definitions(${target} PUBLIC ${ARG_EXPORT_NAME}_STATIC_DEFINE)
    endif()
    target_include_directories(${target} PUBLIC
        ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# What every test, benchmark and fuzz run gets from the sanitizers: the Qt
# suppressions for the thread sanitizer and the third-party leaks for the
# leak sanitizer, both files in cmake/ (the only suppression files).
set(R7_TSAN_ENV
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-qt.supp")
set(R7_LSAN_SUPPRESSIONS "suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
set(R7_SANITIZER_ENV ${R7_TSAN_ENV} "LSAN_OPTIONS=${R7_LSAN_SUPPRESSIONS}")
# Hostile JSON reaches Qt's parser in the fuzz targets: its leak is only
# recognised with whole allocation stacks (see lsan-thirdparty.supp); 255
# frames is the most clang's runtime accepts.
set(R7_FUZZ_LSAN_OPTIONS "${R7_LSAN_SUPPRESSIONS}:fast_unwind_on_malloc=0:malloc_context_size=255")

# Sanitizer builds run a test several times slower than the plain build, and
# slower still on a busy machine with two cores: there a test's time-out is
# R7_SANITIZER_TIMEOUT_FACTOR times the one it is given (the plain build's).
set(R7_SANITIZER_TIMEOUT_FACTOR 3)
function(r7_test_timeout out given)
    if(R7_SANITIZE)
        math(EXPR given "${given} * ${R7_SANITIZER_TIMEOUT_FACTOR}")
    endif()
    set(${out} ${given} PARENT_SCOPE)
endfunction()

# r7_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# A QtTest executable registered with CTest; the labels name the library under
# test (and "tsan" for tests that the thread-sanitizer run picks up). One test
# function may take as long as the whole test: QtTest's own limit (300 s a
# function) would otherwise end a slow function on a busy machine long before
# the test's time-out.
function(r7_add_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE Qt5::Test Qt5::Core ${ARG_LIBS})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} ${ARG_ARGS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    r7_test_timeout(_timeout ${ARG_TIMEOUT})
    math(EXPR _function_ms "${_timeout} * 1000")
    set_tests_properties(${ARG_NAME} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${_timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;R7_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};QTEST_FUNCTION_TIMEOUT=${_function_ms};${R7_SANITIZER_ENV}")
endfunction()

# r7_add_benchmark(NAME name SOURCES ... [LIBS ...])
# A Google Benchmark program. CTest only checks that it starts and runs each
# benchmark briefly (label "bench"); real figures come from running it by hand.
function(r7_add_benchmark)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE benchmark::benchmark ${ARG_LIBS})
    add_test(NAME ${ARG_NAME}_smoke COMMAND ${ARG_NAME} --benchmark_min_time=0.01)
    set_tests_properties(${ARG_NAME}_smoke PROPERTIES LABELS "bench" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${R7_SANITIZER_ENV}")
endfunction()

# r7_add_fuzz_target(NAME name SOURCES ... [LIBS ...] [CORPUS dir])
# With clang: a libFuzzer target. Otherwise the same entry point is linked with
# a small driver that only runs the given inputs. Either way CTest (label
# "fuzz") replays the committed corpus once, without new fuzzing. The corpus
# is always fuzz/corpus/<name>/ (scripts/fuzz.sh and the replay share the
# rule; the test fuzz_corpus_names checks it); CORPUS, if given, must be it.
function(r7_add_fuzz_target)
    cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
    set(_corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${ARG_NAME})
    if(ARG_CORPUS AND NOT ARG_CORPUS STREQUAL _corpus)
        message(FATAL_ERROR "fuzz target ${ARG_NAME}: its corpus is ${_corpus}, not ${ARG_CORPUS}")
    endif()
    set_property(GLOBAL APPEND PROPERTY R7_FUZZ_TARGETS ${ARG_NAME})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
    if(R7_FUZZ)
        target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
        add_test(NAME ${ARG_NAME}_corpus COMMAND ${ARG_NAME} -runs=0 ${_corpus})
    else()
        # One driver object for every target instead of one compile each.
        if(NOT TARGET r7fuzzreplay)
            add_library(r7fuzzreplay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
        endif()
        target_link_libraries(${ARG_NAME} PRIVATE r7fuzzreplay)
        add_test(NAME ${ARG_NAME}_corpus COMMAND ${ARG_NAME} ${_corpus})
    endif()
    set_tests_properties(${ARG_NAME}_corpus PROPERTIES LABELS "fuzz" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${R7_TSAN_ENV};LSAN_OPTIONS=${R7_FUZZ_LSAN_OPTIONS}")
endfunction()

# r7_add_area_library(<target> AREAS area...)
# A shared library assembled from per-area files: each <area>.cmake beside the
# caller appends to <TARGET>_SOURCES, <TARGET>_PUBLIC_LIBS and
# <TARGET>_PRIVATE_LIBS (upper case, hyphens as underscores); once the library
# exists, tests/<area>.cmake declares that area's tests. A macro, so the area
# files run in the folder's own scope.
macro(r7_add_area_library _r7_target)
    cmake_parse_arguments(_R7_AREA "" "" "AREAS" ${ARGN})
    string(TOUPPER "${_r7_target}" _r7_prefix)
    string(REPLACE "-" "_" _r7_prefix "${_r7_prefix}")
    set(${_r7_prefix}_SOURCES "")
    set(${_r7_prefix}_PUBLIC_LIBS Qt5::Core)
    set(${_r7_prefix}_PRIVATE_LIBS "")
    foreach(_r7_area IN LISTS _R7_AREA_AREAS)
        include(${CMAKE_CURRENT_SOURCE_DIR}/${_r7_area}.cmake OPTIONAL)
    endforeach()
    if(${_r7_prefix}_SOURCES)
        r7_add_library(${_r7_target}
            SOURCES ${${_r7_prefix}_SOURCES}
            PUBLIC_LIBS ${${_r7_prefix}_PUBLIC_LIBS}
            PRIVATE_LIBS ${${_r7_prefix}_PRIVATE_LIBS})
        foreach(_r7_area IN LISTS _R7_AREA_AREAS)
            include(${CMAKE_CURRENT_SOURCE_DIR}/tests/${_r7_area}.cmake OPTIONAL)
        endforeach()
    endif()
endmacro()

# r7_add_gui_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# A widget test of the engine: r7_add_test plus the GUI test support
# (R7GuiTestCase, R7_GUI_TEST_MAIN) and a folder in the build tree for its
# screenshots. Qt's offscreen platform leaks are in cmake/lsan-thirdparty.supp.
function(r7_add_gui_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    r7_add_test(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} LIBS r7guitest ${ARG_LIBS}
        LABELS ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT})
    set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT
        "R7_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/artefacts")
endfunction()

# What every target outside the program gets besides line tables: lld links
# the many test programs in a fraction of the default linker's time, their
# own code is compiled at -O1 (below), and a
# target with nothing for moc or uic (no Q_OBJECT, Q_GADGET, Q_NAMESPACE or
# form in its sources or in the header beside each source) skips the
# automatic moc step and its empty compilation unit.
function(_r7_test_grade target type)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
        if(R7_HAVE_LLD)
            target_link_options(${target} PRIVATE -fuse-ld=lld)
        endif()
        # A test's own code is mostly QtTest's macros, which cost the
        # optimiser (and, in sanitizer builds, the instrumentation after it)
        # far more than they ever save at run time. What the tests exercise,
        # the libraries, keeps the build type's level, and so does every
        # benchmark.
        string(FIND "${source_dir}/" "${CMAKE_SOURCE_DIR}/bench/" in_bench)
        if(NOT in_bench EQUAL 0)
            target_compile_options(${target} PRIVATE -O1)
        endif()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR source MATCHES "\\.(qrc|ui)$")
            return()
        endif()
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        if(NOT EXISTS "${source}")
            return() # generated: can not be read yet
        endif()
        get_filename_component(stem "${source}" NAME_WLE)
        get_filename_component(folder "${source}" DIRECTORY)
        list(APPEND files "${source}")
        if(EXISTS "${folder}/${stem}.h")
            list(APPEND files "${folder}/${stem}.h")
        endif()
    endforeach()
    foreach(file IN LISTS files)
        file(STRINGS "${file}" found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include *[<\"](.*/)?ui_" LIMIT_COUNT 1)
        if(found)
            return()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
endfunction()

# Most of a library object's compile time goes into the Qt and standard
# headers every one of its files includes again: compiled in batches of
# R7_UNITY_BATCH files, a library costs about a third. A file whose file-local
# names clash with another file of its library, or that needs something
# defined before its first header, is marked SKIP_UNITY_BUILD_INCLUSION
# beside its library.
# GCC's -Wsubobject-linkage takes every file of a batch for a header and warns
# about each class holding a type of the file's anonymous namespace.
set(R7_UNITY_BATCH 12)
function(_r7_unity target)
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${R7_UNITY_BATCH} UNITY_BUILD_MODE BATCH)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# r7_finish_targets(<program>)
# Full debug info only where someone may have to debug what users run: the
# program and every target it links, directly or not. Every other target
# (tests, benchmarks, fuzz targets, test support, probes) and, in sanitizer
# builds, every target at all is compiled with line tables and function names
# only (-g1): enough for backtraces and sanitizer reports, and a third less
# compile time. Call it once every target exists.
function(r7_finish_targets program)
    set(product "")
    set(pending ${program})
    list(LENGTH pending left)
    while(left GREATER 0)
        list(POP_FRONT pending target)
        list(LENGTH pending left)
        if(NOT TARGET ${target} OR target IN_LIST product)
            continue()
        endif()
        get_target_property(imported ${target} IMPORTED)
        if(imported)
            continue()
        endif()
        list(APPEND product ${target})
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libs ${target} ${property})
            if(NOT libs)
                continue()
            endif()
            foreach(lib IN LISTS libs)
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
                list(APPEND pending ${lib})
            endforeach()
            list(LENGTH pending left)
        endforeach()
    endwhile()

    set(dirs ${CMAKE_SOURCE_DIR})
    list(LENGTH dirs left)
    while(left GREATER 0)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        list(LENGTH dirs left)
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
                continue()
            endif()
            if(R7_SANITIZE OR NOT target IN_LIST product)
                target_compile_options(${target} PRIVATE -g1)
            endif()
            if(NOT target IN_LIST product)
                _r7_test_grade(${target} ${type})
            endif()
            if(type MATCHES "_LIBRARY$")
                _r7_unity(${target})
            endif()
        endforeach()
    endwhile()
endfunction()

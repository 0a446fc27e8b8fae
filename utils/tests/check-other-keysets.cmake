# Run by CTest: configures further trees with other key sets (see crypto.cmake).
# CMake wraps warning text, so phrases are matched across line breaks.
# Fresh trees every run: a kept tree can carry stale generated files from an
# older source list.
file(REMOVE_RECURSE ${WORK_DIR})

set(alt_keyset ${SOURCE_DIR}/testkit/keys/TEST-ONLY-alt-keyset.json)
set(common_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DR7_FUZZ=OFF "-DR7_SANITIZE=${SANITIZE}")

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/alt ${common_args} -DR7_KEYSET_FILE=${alt_keyset}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure with the alternate key set failed:\n${out}\n${err}")
endif()
if("${out}${err}" MATCHES "TEST[ \t\r\n]+ONLY[ \t\r\n]+demo[ \t\r\n]+key")
    message(FATAL_ERROR "the alternate key set (demo: false) printed the demo warning:\n${err}")
endif()
if(NOT "${err}" MATCHES "no[ \t\r\n]+maker[ \t\r\n]+roots")
    message(FATAL_ERROR "the alternate key set has no roots but no warning said so:\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/alt --target tst_builtinkeys
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building tst_builtinkeys with the alternate key set failed:\n${out}\n${err}")
endif()
set(ENV{R7_TEST_SOURCE_DIR} ${SOURCE_DIR})
set(ENV{R7_KEYSET_FILE} ${alt_keyset})
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${WORK_DIR}/alt/bin/tst_builtinkeys
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tst_builtinkeys failed with the alternate key set")
endif()

# A key set lacking a member stops configure and names it.
file(READ ${alt_keyset} json)
string(JSON broken REMOVE "${json}" catalogue_key_pem)
file(WRITE ${WORK_DIR}/broken-keyset.json "${broken}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/broken ${common_args}
        -DR7_KEYSET_FILE=${WORK_DIR}/broken-keyset.json
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT "${err}" MATCHES "catalogue_key_pem")
    message(FATAL_ERROR "a key set without catalogue_key_pem did not stop configure with its name:\n${err}")
endif()

r7_add_test(NAME tst_publickey SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_publickey.cpp
    LIBS r7utils testkit LABELS r7utils)
r7_add_test(NAME tst_jose SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jose.cpp
    LIBS r7utils testkit LABELS r7utils)

# Checks the built-in keys against whichever key-set file this tree was
# configured with (it may lie outside the sources).
r7_add_test(NAME tst_builtinkeys SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_builtinkeys.cpp
    LIBS r7utils LABELS r7utils)
set_property(TEST tst_builtinkeys APPEND PROPERTY ENVIRONMENT "R7_KEYSET_FILE=${R7_KEYSET_FILE}")

# A second tree configured with the alternate key set: no demo warning, and
# tst_builtinkeys passes there with the other values. A broken key set must
# stop configure with a message naming the member.
add_test(NAME tst_builtinkeys_other_keysets
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DWORK_DIR=${CMAKE_BINARY_DIR}/keyset-check
        -DGENERATOR=${CMAKE_GENERATOR}
        -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DC_COMPILER=${CMAKE_C_COMPILER}
        -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
        -DSANITIZE=${R7_SANITIZE}
        -P ${CMAKE_CURRENT_LIST_DIR}/check-other-keysets.cmake)
set_tests_properties(tst_builtinkeys_other_keysets PROPERTIES LABELS r7utils TIMEOUT 1200)

r7_add_test(NAME tst_signedjsonloader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signedjsonloader.cpp
    LIBS r7utils testkit LABELS r7utils)

# The fast path (libcrypto) against mbed TLS alone over valid and damaged
# signatures.
r7_add_test(NAME tst_publickeyagreement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_publickeyagreement.cpp
    LIBS r7utils testkit LABELS r7utils)

# Digests through libcrypto against QCryptographicHash, and each thread's own
# objects used from several threads at once.
r7_add_test(NAME tst_digest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_digest.cpp
    LIBS r7utils LABELS r7utils tsan)

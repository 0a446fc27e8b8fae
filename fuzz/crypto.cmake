# Signature checks of r7utils against hostile keys, signatures and JWS texts.
r7_add_fuzz_target(NAME fuzz_jose
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jose.cpp
    LIBS r7utils testkit
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_jose)
r7_add_fuzz_target(NAME fuzz_publickey
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_publickey.cpp
    LIBS r7utils
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_publickey)
r7_add_fuzz_target(NAME fuzz_signed_json
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_signed_json.cpp
    LIBS r7utils testkit
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_signed_json)

# Signatures, keys and the signed-JSON loader of r7utils (mbed TLS; libcrypto
# confirms valid RSA signatures on the fast path of PublicKey).
include(${CMAKE_CURRENT_LIST_DIR}/crypto-keyset.cmake)

list(APPEND R7UTILS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PublicKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7Digest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7StaticRSAKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7Jose.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7BuiltInKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7MbedSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7OpenSslRsa.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CSignedJsonLoader.h
    ${CMAKE_CURRENT_LIST_DIR}/CSignedJsonLoader.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/R7KeySetData.cpp)
find_package(KF5Archive REQUIRED)
# libcrypto confirms the valid signatures quickly; mbed TLS judges the rest.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
list(APPEND R7UTILS_PRIVATE_LIBS mbedtls mbedx509 mbedcrypto KF5::Archive OpenSSL::Crypto)
# Uses OpenSSL's older digest calls, silenced by a define before the first
# OpenSSL header, which a file before it in a unity batch would have included.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7Digest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Signatures, keys and the signed-JSON loader of r7utils (mbed TLS).
include(${CMAKE_CURRENT_LIST_DIR}/crypto-keyset.cmake)

list(APPEND R7UTILS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PublicKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7StaticRSAKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7Jose.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7BuiltInKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7MbedSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CSignedJsonLoader.h
    ${CMAKE_CURRENT_LIST_DIR}/CSignedJsonLoader.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/R7KeySetData.cpp)
find_package(KF5Archive REQUIRED)
list(APPEND R7UTILS_PRIVATE_LIBS mbedtls mbedx509 mbedcrypto KF5::Archive)

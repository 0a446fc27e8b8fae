# Crypto part of testkit: the TEST ONLY keys, digest signatures, certificates
# and JWS texts. The key files are embedded at configure time, so testkit needs
# no source folder at run time (fuzz targets, benchmarks).
set(_tk_keys Maker0 maker0 Maker1 maker1 Catalogue catalogue MakerRoot maker-root
    DeviceA device-a DeviceB device-b Rsa512 rsa512 Ec ec)
set(_tk_src "// Generated from testkit/keys at configure time; TEST ONLY keys.\n#include \"TestKeysData.h\"\n\nnamespace testkit {\nnamespace keydata {\n\n")
set(_tk_list "")
while(_tk_keys)
    list(POP_FRONT _tk_keys _name _file)
    set(_path ${CMAKE_CURRENT_SOURCE_DIR}/keys/TEST-ONLY-${_file}.pem)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
    file(READ ${_path} _pem)
    string(APPEND _tk_src "static const char ${_name}[] = R\"TKPEM(${_pem})TKPEM\";\n")
    string(APPEND _tk_list "    ${_name},\n")
endwhile()
set(_path ${CMAKE_CURRENT_SOURCE_DIR}/keys/TEST-ONLY-maker-root-cert.pem)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
file(READ ${_path} _pem)
string(APPEND _tk_src "\nconst char *const privateKeys[] = {\n${_tk_list}};\n\nconst char makerRootCertificate[] = R\"TKPEM(${_pem})TKPEM\";\n\n} // namespace keydata\n} // namespace testkit\n")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/TestKeysData.cpp CONTENT "${_tk_src}" @ONLY)

target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/crypto.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/TestKeysData.cpp)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(testkit PUBLIC mbedtls mbedx509 mbedcrypto PRIVATE OpenSSL::Crypto)

r7_add_test(NAME tst_testkit_crypto
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_testkit_crypto.cpp
    LIBS testkit
    LABELS testkit)

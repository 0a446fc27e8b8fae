# Turns the key-set file named by R7_KEYSET_FILE into a generated source holding
# the built-in maker keys, the catalogue key and the maker roots. The program
# ships no maker keys of its own: whoever builds it chooses the set.
set(R7_KEYSET_FILE "${PROJECT_SOURCE_DIR}/testkit/keys/TEST-ONLY-demo-keyset.json"
    CACHE FILEPATH "JSON key set the built-in keys are generated from")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${R7_KEYSET_FILE}")
if(NOT EXISTS "${R7_KEYSET_FILE}")
    message(FATAL_ERROR "R7_KEYSET_FILE: cannot read key set \"${R7_KEYSET_FILE}\"")
endif()
file(READ "${R7_KEYSET_FILE}" _ks_json)

function(_r7_keyset_get out type)
    string(JSON _value ERROR_VARIABLE _err GET "${_ks_json}" ${ARGN})
    string(REPLACE ";" "." _member "${ARGN}")
    if(_err)
        message(FATAL_ERROR "R7_KEYSET_FILE ${R7_KEYSET_FILE}: member \"${_member}\" is missing or unreadable (${_err})")
    endif()
    string(JSON _type ERROR_VARIABLE _err TYPE "${_ks_json}" ${ARGN})
    if(NOT _type STREQUAL type)
        message(FATAL_ERROR "R7_KEYSET_FILE ${R7_KEYSET_FILE}: member \"${_member}\" must be of type ${type}, found ${_type}")
    endif()
    set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# Hex text to a C initializer list; only an even count of hex digits is accepted.
function(_r7_keyset_hex out member text)
    if(NOT text MATCHES "^([0-9a-fA-F][0-9a-fA-F])+$")
        message(FATAL_ERROR "R7_KEYSET_FILE ${R7_KEYSET_FILE}: member \"${member}\" must be an even number of hexadecimal digits")
    endif()
    string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "'\\\\x\\1'," _c "${text}")
    string(LENGTH "${text}" _len)
    math(EXPR _len "${_len} / 2")
    set(${out} "${_c}" PARENT_SCOPE)
    set(${out}_SIZE "${_len}" PARENT_SCOPE)
endfunction()

# PEM text goes into a raw string literal, so it may hold only PEM characters.
function(_r7_keyset_pem member text label)
    if(NOT text MATCHES "^-----BEGIN ${label}-----\r?\n[A-Za-z0-9+/=\r\n]+-----END ${label}-----\r?\n?$")
        message(FATAL_ERROR "R7_KEYSET_FILE ${R7_KEYSET_FILE}: member \"${member}\" must be one PEM block \"${label}\"")
    endif()
endfunction()

_r7_keyset_get(_ks_demo BOOLEAN demo)
_r7_keyset_get(_ks_makers ARRAY maker_keys)
string(JSON _ks_maker_count LENGTH "${_ks_json}" maker_keys)
if(NOT _ks_maker_count EQUAL 2)
    message(FATAL_ERROR "R7_KEYSET_FILE ${R7_KEYSET_FILE}: member \"maker_keys\" must hold exactly two keys (index 0 and 1)")
endif()
set(_ks_maker_src "")
foreach(i 0 1)
    _r7_keyset_get(_n STRING maker_keys ${i} modulus)
    _r7_keyset_get(_e STRING maker_keys ${i} exponent)
    _r7_keyset_hex(_nc "maker_keys.${i}.modulus" "${_n}")
    _r7_keyset_hex(_ec "maker_keys.${i}.exponent" "${_e}")
    string(APPEND _ks_maker_src
        "static const char maker${i}N[] = {${_nc}};\nstatic const char maker${i}E[] = {${_ec}};\n")
    set(_ks_maker${i}_n_size ${_nc_SIZE})
    set(_ks_maker${i}_e_size ${_ec_SIZE})
endforeach()

_r7_keyset_get(_ks_catalogue STRING catalogue_key_pem)
_r7_keyset_pem(catalogue_key_pem "${_ks_catalogue}" "PUBLIC KEY")

_r7_keyset_get(_ks_roots ARRAY maker_roots_pem)
string(JSON _ks_root_count LENGTH "${_ks_json}" maker_roots_pem)
set(_ks_roots_src "")
if(_ks_root_count GREATER 0)
    math(EXPR _last "${_ks_root_count} - 1")
    foreach(i RANGE ${_last})
        _r7_keyset_get(_pem STRING maker_roots_pem ${i})
        _r7_keyset_pem("maker_roots_pem.${i}" "${_pem}" "CERTIFICATE")
        string(APPEND _ks_roots_src "    R\"R7PEM(${_pem})R7PEM\",\n")
    endforeach()
endif()

if(_ks_demo)
    set(_ks_demo_cpp true)
    message(WARNING
        "This build trusts the TEST ONLY demo key set (${R7_KEYSET_FILE}). Its private halves are "
        "public, so signatures checked with it prove nothing. Configure with "
        "-DR7_KEYSET_FILE=<your key set> for a real build (see \"Keys\" in README.md).")
else()
    set(_ks_demo_cpp false)
endif()
if(_ks_root_count EQUAL 0)
    message(WARNING
        "The key set ${R7_KEYSET_FILE} has no maker roots: certificates of JWS signature files "
        "are then not checked against a root.")
endif()

set(_ks_out "${CMAKE_CURRENT_BINARY_DIR}/R7KeySetData.cpp")
set(_ks_content "// Generated from ${R7_KEYSET_FILE} at configure time; do not edit.
#include \"R7KeySetData.h\"

namespace R7KeySetData {

${_ks_maker_src}
const RawKey makerKeys[2] = {
    {maker0N, ${_ks_maker0_n_size}, maker0E, ${_ks_maker0_e_size}},
    {maker1N, ${_ks_maker1_n_size}, maker1E, ${_ks_maker1_e_size}},
};

const bool demo = ${_ks_demo_cpp};

const char catalogueKeyPem[] = R\"R7PEM(${_ks_catalogue})R7PEM\";

const char *const makerRootsPem[] = {
${_ks_roots_src}    nullptr,
};

} // namespace R7KeySetData
")
file(CONFIGURE OUTPUT "${_ks_out}" CONTENT "${_ks_content}" @ONLY)

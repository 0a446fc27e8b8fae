# Fiscal-memory records, certificates and models from untrusted bytes and JSON.
# Qt's own leak on duplicate keys is suppressed by cmake/lsan-thirdparty.supp.
r7_add_fuzz_target(NAME fuzz_fmrecords
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmrecords_fuzz.cpp
    LIBS r7fm Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmrecords)
r7_add_fuzz_target(NAME fuzz_fmrecordjson
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmrecordjson_fuzz.cpp
    LIBS r7fm Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmrecordjson)
r7_add_fuzz_target(NAME fuzz_fmcertdat
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmcertdat_fuzz.cpp
    LIBS r7fm Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmcertdat)
r7_add_fuzz_target(NAME fuzz_fmmodel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmmodel_fuzz.cpp
    LIBS r7fm r7devcatalog Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmmodel)
r7_add_fuzz_target(NAME fuzz_fmjson
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmjson_fuzz.cpp
    LIBS r7fm Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmjson)

# Fiscal-memory records, certificates and models from untrusted bytes and JSON.
# Qt 5.15 leaks inside QJsonDocument on objects with duplicate keys, so long local
# runs of the JSON targets use -detect_leaks=0 (the corpus replay keeps leak checks).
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

# Catalogue documents from untrusted JSON.
r7_add_fuzz_target(NAME fuzz_catalogue_json
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_catalogue_json.cpp
    LIBS r7devcatalog
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_catalogue_json)

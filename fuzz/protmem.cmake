# Journal document files from untrusted sources: the parser and every getter.
r7_add_fuzz_target(NAME fuzz_protmemfile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/protmemfile_fuzz.cpp
    LIBS r7protmem
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_protmemfile)

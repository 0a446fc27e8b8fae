r7_add_fuzz_target(NAME fuzz_protmem_addfile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/protmem_addfile_fuzz.cpp
    LIBS r7protmem r7devcatalog Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_protmem_addfile)

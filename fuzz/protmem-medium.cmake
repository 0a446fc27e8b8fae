r7_add_fuzz_target(NAME fuzz_keltravekdat
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/keltravekdat_fuzz.cpp
    LIBS r7protmem Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_keltravekdat)

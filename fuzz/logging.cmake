r7_add_fuzz_target(NAME fuzz_log_systems
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogSystemsFuzz.cpp
    LIBS tracelog Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_log_systems)

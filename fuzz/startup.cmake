# The hand-written logging switches of the start-up ("debug.ini").
r7_add_fuzz_target(NAME fuzz_debug_ini
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DebugIniFuzz.cpp
    LIBS r7kengine tracelog Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_debug_ini)

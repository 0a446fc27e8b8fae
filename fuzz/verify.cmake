# The data verifier's stages: one entry's check with any signature, name and bytes.
r7_add_fuzz_target(NAME fuzz_verifier_stages
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/verifier_stages_fuzz.cpp
    LIBS r7kengine testkit Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_verifier_stages)

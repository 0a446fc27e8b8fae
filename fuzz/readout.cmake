# The readout's decision on each listed entry: device names that must never
# become paths.
r7_add_fuzz_target(NAME readout_listing_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout_listing_fuzz.cpp
    LIBS r7kengine r7fsp Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/readout_listing_fuzz)

# FSP client: replies from a hostile device, listings, address texts.
r7_add_fuzz_target(NAME fsp_packet_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_packet_fuzz.cpp
    LIBS r7fsp-core fsplib-check
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fsp_packet_fuzz)
r7_add_fuzz_target(NAME fsp_listing_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_listing_fuzz.cpp
    LIBS r7fsp-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fsp_listing_fuzz)
r7_add_fuzz_target(NAME fsp_address_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_address_fuzz.cpp
    LIBS r7fsp-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fsp_address_fuzz)
# Device frames carrying FSP over TCP, in reads of any size.
r7_add_fuzz_target(NAME fsp_frames_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsp_frames_fuzz.cpp
    LIBS r7fsp-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fsp_frames_fuzz)

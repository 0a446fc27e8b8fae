# Cash-register frames from a hostile device.
r7_add_fuzz_target(NAME cash_frame_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cash_frame_fuzz.cpp
    LIBS proto-travek-cash-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/cash_frame_fuzz)

# A hostile reply read through the request functions.
r7_add_fuzz_target(NAME cash_reply_values_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cash_reply_values_fuzz.cpp
    LIBS proto-travek-cash-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/cash_reply_values_fuzz)

# Serial settings texts and modem reply lines.
r7_add_fuzz_target(NAME serial_text_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_text_fuzz.cpp
    LIBS proto-common
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/serial_text_fuzz)

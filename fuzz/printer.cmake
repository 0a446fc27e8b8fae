# Printer text frames from a hostile printer: the cutter, the reader and
# the line extraction, fed in pieces the fuzzer chooses.
r7_add_fuzz_target(NAME printer_frame_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_frame_fuzz.cpp
    LIBS proto-travek-printer-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/printer_frame_fuzz)

# A hostile reply completing a request, read through the request functions.
r7_add_fuzz_target(NAME printer_reply_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_reply_fuzz.cpp
    LIBS proto-travek-printer-core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/printer_reply_fuzz)

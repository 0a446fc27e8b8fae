# Report text from device data through the fixed-width formatter, at any width.
r7_add_fuzz_target(NAME fuzz_formatter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatterFuzz.cpp
    LIBS r7pdfrender Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_formatter)

r7_add_fuzz_target(NAME fuzz_utils_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UtilsTextFuzz.cpp
    LIBS r7utils Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_utils_text)
r7_add_fuzz_target(NAME fuzz_qaes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QAesFuzz.cpp
    LIBS r7utils Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_qaes)

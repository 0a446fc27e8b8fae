# The shared core is tested once, on its static library; the money functions
# through the exported r7utils interface.
r7_add_test(NAME tst_bcdcore
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_bcdcore.cpp
    LIBS r7bcdcore
    LABELS r7utils)
target_include_directories(tst_bcdcore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

r7_add_test(NAME tst_bcdcalculus
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_bcdcalculus.cpp
    LIBS r7utils r7bcdcore testkit
    LABELS r7utils)

# Every library that handles amounts carries its own copy of the core; r7utils
# must export the money functions and none of the core, or copies would
# interpose on each other.
find_program(R7_NM nm)
if(R7_NM)
    add_test(NAME r7utils_bcd_exports
        COMMAND ${CMAKE_COMMAND} -DNM=${R7_NM} -DLIBRARY=$<TARGET_FILE:r7utils>
                -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/CheckBcdExports.cmake)
    set_tests_properties(r7utils_bcd_exports PROPERTIES LABELS r7utils)
endif()

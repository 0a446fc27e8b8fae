# Amount encoders for device records, independent of the library's BCD code.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/BcdAmounts.cpp)

r7_add_test(NAME tst_bcdamounts
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_bcdamounts.cpp
    LIBS testkit
    LABELS testkit)

# The BCD sources are compiled into the fuzz targets themselves, so that the
# sanitizers instrument the code under test, not only the fuzz entry points.
set(_bcd_utils ${CMAKE_SOURCE_DIR}/utils)

r7_add_fuzz_target(NAME fuzz_bcd_core
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BcdCoreFuzz.cpp ${_bcd_utils}/BcdCore.cpp
    LIBS Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_bcd_core)
target_include_directories(fuzz_bcd_core PRIVATE ${_bcd_utils} ${_bcd_utils}/tests)

r7_add_fuzz_target(NAME fuzz_bcd_money
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BcdMoneyFuzz.cpp ${_bcd_utils}/BcdCore.cpp ${_bcd_utils}/bcdCalculus.cpp
    LIBS Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_bcd_money)
target_include_directories(fuzz_bcd_money PRIVATE ${_bcd_utils} ${CMAKE_BINARY_DIR}/utils)
target_compile_definitions(fuzz_bcd_money PRIVATE R7UTILS_STATIC_DEFINE)

# A libFuzzer build without a sanitizer build around it still checks bounds and
# undefined behaviour in these targets.
if(R7_FUZZ AND NOT R7_SANITIZE)
    foreach(_t fuzz_bcd_core fuzz_bcd_money)
        target_compile_options(${_t} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
        target_link_options(${_t} PRIVATE -fsanitize=address,undefined)
    endforeach()
endif()

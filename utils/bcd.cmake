# Packed-BCD money arithmetic.
#
# The core is one source compiled into every library that handles amounts. It is
# a static PIC library linked PRIVATE into each of them: with hidden visibility
# every shared library keeps its own copy and none exports it, so no two copies
# can interpose on each other. Only the money functions of bcdCalculus are
# exported, from r7utils.
add_library(r7bcdcore STATIC ${CMAKE_CURRENT_SOURCE_DIR}/BcdCore.cpp)
set_target_properties(r7bcdcore PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
target_include_directories(r7bcdcore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(r7bcdcore PUBLIC Qt5::Core)

list(APPEND R7UTILS_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/bcdCalculus.cpp)
list(APPEND R7UTILS_PRIVATE_LIBS r7bcdcore)

# Reading what code under test logged (through a log file of the test's own),
# and running the independent tools that check results.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/LogCapture.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Process.cpp)
target_link_libraries(testkit PUBLIC tracelog)

# Printer side for tests: a text-frame codec of its own and a scripted printer.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PrinterText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrinterEmulator.cpp)

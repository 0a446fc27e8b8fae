# A scripted printer for tests, on the test kit's printer text-frame codec.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PrinterEmulator.cpp)

# The fiscal dump handler's readers of journal bytes and tax-report JSON.
r7_add_fuzz_target(NAME fuzz_fiscal_dump_handler
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FiscalDumpHandlerFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fiscal_dump_handler)
r7_add_fuzz_target(NAME fuzz_jpk
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/JpkFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_jpk)

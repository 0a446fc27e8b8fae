# The fiscal-memory reports over any model, certificate store and parameters.
# Qt 5.15 leaks inside QJsonDocument on objects with duplicate keys, so long
# local runs use -detect_leaks=0 (the corpus replay keeps leak checks).
r7_add_fuzz_target(NAME fuzz_fmreports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmreports_fuzz.cpp
    LIBS r7onlinereports r7fm r7devcatalog r7pdfrender Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_fmreports)
target_include_directories(fuzz_fmreports PRIVATE ${CMAKE_SOURCE_DIR}/onlinereports/tests)

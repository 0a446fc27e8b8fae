# The barcode encoders and the engine. The core is linked in as a static
# library, so the targets reach the encoders that the shared library hides.
set(_barcode_tests ${CMAKE_SOURCE_DIR}/barcodeengine/tests)

r7_add_fuzz_target(NAME fuzz_pdf417
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/Pdf417Fuzz.cpp
    LIBS r7barcodecore
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_pdf417)
target_include_directories(fuzz_pdf417 PRIVATE ${_barcode_tests})

r7_add_fuzz_target(NAME fuzz_barcode_engine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BarcodeEngineFuzz.cpp
    LIBS r7barcodeengine Qt5::Gui
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_barcode_engine)
target_include_directories(fuzz_barcode_engine PRIVATE ${_barcode_tests})

r7_add_fuzz_target(NAME fuzz_aztec
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AztecFuzz.cpp
    LIBS r7barcodecore
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_aztec)

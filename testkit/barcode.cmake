# Decoding barcode images with ZXingReader (package zxing-cpp-tools), an
# independent reader for the barcode engine's tests.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ZXingDecode.cpp)

r7_add_test(NAME tst_zxingdecode
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_zxingdecode.cpp
    LIBS testkit Qt5::Gui
    LABELS testkit)

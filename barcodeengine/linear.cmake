# Code 128 and EAN-13: module patterns of the two linear symbologies.
list(APPEND R7BARCODECORE_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Code128Encoder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Ean13Encoder.cpp)

# Aztec Code: byte-shift encoding, bit stuffing, symbol choice, Reed-Solomon
# over GF(16) to GF(4096), mode message, bull's-eye, reference grid, rings.
list(APPEND R7BARCODECORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AztecEncoder.cpp)

# The two-dimensional matrix symbols: Aztec, QR Code and Data Matrix.
list(APPEND R7BARCODEENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngineMatrix.cpp)

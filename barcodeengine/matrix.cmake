# The two-dimensional matrix symbols: Aztec from the core, QR Code from
# qrcodegen and Data Matrix from libdmtx (neither appears in a public header).
find_package(PkgConfig REQUIRED)
pkg_check_modules(R7_MATRIX_CODES REQUIRED IMPORTED_TARGET GLOBAL qrcodegencpp libdmtx)
list(APPEND R7BARCODEENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngineMatrix.cpp)
list(APPEND R7BARCODEENGINE_PRIVATE_LIBS PkgConfig::R7_MATRIX_CODES)

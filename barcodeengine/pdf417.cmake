# PDF417: segmentation, compaction, sizing, Reed-Solomon over GF(929), drawing.
list(APPEND R7BARCODECORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Pdf417Encoder.cpp)

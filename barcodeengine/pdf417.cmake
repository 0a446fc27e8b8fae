# PDF417: segmentation, compaction, sizing, Reed-Solomon over GF(929), drawing.
list(APPEND R7BARCODECORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Pdf417Encoder.cpp)
# A file-local kPatterns like the Code 128 encoder's, and a member named emit,
# which Qt's keyword macro empties wherever a batch has seen QObject: never in
# a unity batch.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Pdf417Encoder.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

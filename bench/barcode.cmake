# bench_barcodes: each barcode kind as the encoder alone and as the whole
# engine call, beside the floor of making a white image of the same size.
file(GLOB _barcode_bench_sources ${CMAKE_CURRENT_LIST_DIR}/Barcode*Bench.cpp)
r7_add_benchmark(NAME bench_barcodes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BarcodeBenchMain.cpp ${_barcode_bench_sources}
    LIBS r7barcodeengine r7barcodecore PkgConfig::R7_MATRIX_CODES Qt5::Gui)
target_include_directories(bench_barcodes PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# bench_document_render: the document renderer opening one document in the
# viewer and streaming documents in a print job; per-line cost and the peak
# memory of the barcode cache.
r7_add_benchmark(NAME bench_document_render
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DocumentRenderBench.cpp
    LIBS r7kengine r7shdata testkit Qt5::Widgets)
set_property(TEST bench_document_render_smoke APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-thirdparty.supp")
set_property(TEST bench_document_render_smoke APPEND PROPERTY LABELS r7kengine-documents)

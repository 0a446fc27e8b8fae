# PDF readers on poppler-utils, for every test that checks a written PDF.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/PdfTools.cpp)

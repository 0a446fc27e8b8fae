# The two page renderers: text reports in columns and document print-outs.
list(APPEND R7PDFRENDER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7ItemKeys.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentGraphics.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Constants.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Constants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFRenderer.h
    ${CMAKE_CURRENT_LIST_DIR}/PDFRenderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFRendererDocuments.h
    ${CMAKE_CURRENT_LIST_DIR}/PDFRendererDocuments.cpp)

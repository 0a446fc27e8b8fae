# The document renderer: a stored journal document drawn as printed (header
# block, marked-up lines, pictures, header texts, barcodes) as graphics items
# and plain lines, plus the stacking rule its users share.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentMarkup.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentMarkup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentStack.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentStack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRenderer.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererPrivate.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRenderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererGraphics.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Gui r7pdfrender r7onlinereports r7protmem r7fm)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog r7barcodeengine)

# The renderer's record walk: sale documents, totals and payments, tickets and
# invoice blocks, fiscal-report documents (handlers of the renderer's dispatch).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererSale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererTotals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererBlocks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDocumentRendererFiscalReports.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS r7bcdcore)

# The file-signatures report: reads documents from the archive and writes report text.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SignatureReport.h
    ${CMAKE_CURRENT_LIST_DIR}/SignatureReport.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS r7pdfrender r7onlinereports)

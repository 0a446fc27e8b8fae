# The fixed-width text builder of every text report, with its wrapping layouts.
list(APPEND R7PDFRENDER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7StringFormatter.h
    ${CMAKE_CURRENT_LIST_DIR}/R7StringFormatter.cpp)
list(APPEND R7PDFRENDER_PRIVATE_LIBS tracelog)

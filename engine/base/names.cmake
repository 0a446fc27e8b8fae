# The Polish names of document types, events, payment forms, extra-line
# labels and device usage and ownership types.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NameTables.h
    ${CMAKE_CURRENT_LIST_DIR}/NameTables.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS r7fm)

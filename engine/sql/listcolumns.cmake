# Result column positions of the documents and sale-line lists.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7ListColumns.h)

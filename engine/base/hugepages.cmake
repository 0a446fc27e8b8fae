# A hint for the engine's large stores to be backed by huge pages.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7HugePages.h)

# Whether a text fits one byte per character, for the engine's packed stores.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7Latin1.h)

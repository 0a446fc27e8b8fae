# The running program's version record, read from its own version block.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7ElfSection.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ElfSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7FileVersion.h
    ${CMAKE_CURRENT_LIST_DIR}/R7FileVersion.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)

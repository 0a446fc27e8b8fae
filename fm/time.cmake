# The fiscal time stamp. r7fm logs through tracelog and builds on r7utils.
list(APPEND R7FM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datePresented.h
    ${CMAKE_CURRENT_LIST_DIR}/datePresented.cpp)
list(APPEND R7FM_PUBLIC_LIBS tracelog r7utils)

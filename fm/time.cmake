# The fiscal time stamp.
list(APPEND R7FM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datePresented.h
    ${CMAKE_CURRENT_LIST_DIR}/datePresented.cpp)
list(APPEND R7FM_PUBLIC_LIBS r7utils)

# Journal document files: the record catalogue, readers, text rules and the
# configuration, event, signature, text and graphics records.
list(APPEND R7PROTMEM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/R7ProtMemCodes.h
    ${CMAKE_CURRENT_SOURCE_DIR}/R7ProtMemFile.h
    ${CMAKE_CURRENT_SOURCE_DIR}/R7ProtMemFile.cpp)
list(APPEND R7PROTMEM_PUBLIC_LIBS r7fm r7devcatalog)
list(APPEND R7PROTMEM_PRIVATE_LIBS tracelog r7bcdcore)

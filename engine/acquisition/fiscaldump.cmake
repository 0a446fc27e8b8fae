# The fiscal memory of a virtual device rebuilt from its journal, with the
# verification of its keys, signatures and chains.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpHandler.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpChain.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpChain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpHandlerVerify.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS tracelog r7utils r7devcatalog r7fm r7protmem)
# Its file-local names are the handler's own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalDumpHandlerVerify.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

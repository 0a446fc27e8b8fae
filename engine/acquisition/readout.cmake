# Reading a live device over FSP into its cache folder (two phases).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutResult.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutResult.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutFetchList.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutFetchList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutScan.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutScan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7CachedCopyCheck.h
    ${CMAKE_CURRENT_LIST_DIR}/R7CachedCopyCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ReadoutWriter.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ReadoutWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutWorker.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadout.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutPhase2.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS r7fsp)
# Declares its own struct Record where R7KELFiscalDumpHandlerVerify.cpp names
# R7KELFiscalDumpChain::Record by a file-wide alias: never in a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutFetchList.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

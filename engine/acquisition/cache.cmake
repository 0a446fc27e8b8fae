# The device cache: the cache-archive layer, the device folders and their
# description files, the syncs of their writers, the archive workers (also
# the fiscal memory's loader) and the time-stamp table.
# Found once per build: the package makes its target global, which only the
# first folder to find it may do.
if(NOT TARGET QuaZip::QuaZip)
    find_package(QuaZip-Qt5 REQUIRED)
endif()
# The time-stamp table's streaming JSON parser: headers only, seen by the
# engine's sources alone.
if(NOT TARGET r7-rapidjson)
    find_package(RapidJSON REQUIRED)
    add_library(r7-rapidjson INTERFACE)
    target_include_directories(r7-rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
endif()
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7CacheArchive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDiskCacheItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDiskCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DiskSync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7IndexTransaction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7FolderWriteMark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7FolderLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7FolderRecovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ArchiveStamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELArchiveTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELOpenArchiveThreaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELExportArchiveThreaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalMemoryLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELTimestampDB.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS tracelog r7utils r7devcatalog r7fm r7protmem)
list(APPEND R7KENGINE_PRIVATE_LIBS QuaZip::QuaZip r7-rapidjson)
# rapidjson 1.1.0 (Debian 12) adds to its parse stack's pointer while it is
# still null, before the stack's first allocation: the undefined-behaviour
# sanitizer stops there. That one check is left out of the one file that
# parses with it.
if(R7_SANITIZE MATCHES "undefined")
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7KELTimestampDB.cpp PROPERTIES
        COMPILE_OPTIONS -fno-sanitize=pointer-overflow SKIP_UNITY_BUILD_INCLUSION ON)
endif()
# Its file-local names (the folder's file names) are the disk cache's own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7FolderRecovery.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

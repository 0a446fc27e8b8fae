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
if(NOT TARGET nlohmann_json::nlohmann_json)
    find_package(nlohmann_json 3.11 REQUIRED)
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
    ${CMAKE_CURRENT_LIST_DIR}/R7DeviceFileCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7RegularFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DeviceFolderContent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ArchiveStamp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELArchiveTracker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELOpenArchiveThreaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELExportArchiveThreaded.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELFiscalMemoryLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELTimestampDB.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS tracelog r7utils r7devcatalog r7fm r7protmem)
list(APPEND R7KENGINE_PRIVATE_LIBS QuaZip::QuaZip nlohmann_json::nlohmann_json)
# Their file-local names (the folder's file names, the description's bound)
# are the disk cache's own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7FolderRecovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DeviceFileCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/R7DeviceFolderContent.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Loading device data without a device: the scope guards and first steps of a
# device-folder write (shared with the readout), the "ECR_DATA.DAT" decoder and
# the sideloader worker.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7CopyBackWatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DirRemovalWatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DeviceFolderSteps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7EcrData.cpp)
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELSideloader.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELSideloader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELSideloaderFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELSideloaderImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELSideloaderFM.cpp)
# Its file-local kCache, kDocumentsDb and kDeviceJson are R7KELDiskCache.cpp's
# names too: never in a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/R7KELSideloaderImport.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The device cache's readers of outside bytes: cache and imported archives,
# "device.json" and "timestamps.json".
r7_add_fuzz_target(NAME fuzz_cache_archive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CacheArchiveFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_cache_archive)
r7_add_fuzz_target(NAME fuzz_device_json
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceJsonFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_device_json)
r7_add_fuzz_target(NAME fuzz_timestamps
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimestampsFuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_timestamps)

# The cache-archive layer at device scale (sizes as --sizes=...; the smoke run
# uses 2 000 entries) and DeviceBuilder's large mode.
r7_add_benchmark(NAME cache_archive_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CacheArchiveBench.cpp
    LIBS r7kengine testkit Qt5::Core)

# The cache-archive layer at device scale (sizes as --sizes=...; the smoke run
# uses 2 000 entries) and DeviceBuilder's large mode.
r7_add_benchmark(NAME cache_archive_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CacheArchiveBench.cpp
    LIBS r7kengine testkit Qt5::Core)
# What the looks at a cancel cost the copy of an export, the backup and the
# compaction of a device's archive and the loading of a time-stamp table
# (sizes as --copy-mib=... --elements=...; the smoke run copies 16 MiB and
# loads 20 000 elements).
r7_add_benchmark(NAME cancel_looks_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CancelLooksBench.cpp
    LIBS r7kengine Qt5::Core)

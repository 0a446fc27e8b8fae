# Tests of the device cache. Local times are pinned to Poland, as the DOS time
# fallback and "lastrd" read them through the tz database.
set(_r7_cache_env "TZ=Europe/Warsaw")

# Archives of 70 000 entries, each checked by python and unzip: minutes on
# two busy cores under the sanitizers.
r7_add_test(NAME tst_cachearchive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cachearchive.cpp
    LIBS r7kengine testkit
    LABELS r7kengine
    TIMEOUT 900)
set_property(TEST tst_cachearchive APPEND PROPERTY ENVIRONMENT ${_r7_cache_env})
# Opens an archive under a capped address space: a lying entry count must not
# size an allocation.
add_executable(archive_open_probe ${CMAKE_CURRENT_LIST_DIR}/archive_open_probe.cpp)
target_link_libraries(archive_open_probe PRIVATE r7kengine testkit Qt5::Core)
add_dependencies(tst_cachearchive archive_open_probe)

r7_add_test(NAME tst_diskcacheitem
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_diskcacheitem.cpp
    LIBS r7kengine testkit
    LABELS r7kengine)
set_property(TEST tst_diskcacheitem APPEND PROPERTY ENVIRONMENT ${_r7_cache_env})

add_executable(cache_writer_protocol ${CMAKE_CURRENT_LIST_DIR}/cache_writer_protocol.cpp)
target_link_libraries(cache_writer_protocol PRIVATE r7kengine Qt5::Core)

r7_add_test(NAME tst_diskcache
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_diskcache.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan)
add_dependencies(tst_diskcache cache_writer_protocol)
set_property(TEST tst_diskcache APPEND PROPERTY ENVIRONMENT ${_r7_cache_env})

r7_add_test(NAME tst_archiveworkers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_archiveworkers.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan)
set_property(TEST tst_archiveworkers APPEND PROPERTY ENVIRONMENT ${_r7_cache_env})

r7_add_test(NAME tst_timestampdb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_timestampdb.cpp
    LIBS r7kengine testkit
    LABELS r7kengine)

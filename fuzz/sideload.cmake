# The sideloader's readers of outside bytes: the device description file of a
# copied fiscal-memory folder.
r7_add_fuzz_target(NAME ecrdata_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ecrdata_fuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ecrdata_fuzz)
r7_add_fuzz_target(NAME archive_import_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_import_fuzz.cpp
    LIBS r7kengine Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/archive_import_fuzz)

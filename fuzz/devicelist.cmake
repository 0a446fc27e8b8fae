# The descriptor files a folder load of the main window reads to find which
# cached devices it replaces.
r7_add_fuzz_target(NAME fuzz_device_descriptors
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceDescriptorsFuzz.cpp
    LIBS r7kengine r7protmem Qt5::Widgets
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_device_descriptors)

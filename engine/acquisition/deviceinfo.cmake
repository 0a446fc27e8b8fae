# The device-information query of a cash register (a diagnostic action of the
# main window) and the seam its tests use in place of the library.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDeviceProtoReadout.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDeviceProtoReadout.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS proto-travek-cash proto-common tracelog)

# The user's settings file "ustawienia.json", the device-name codec of
# "device.json", and the reader of both files' JSON root.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7Settings.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7JsonRoot.h
    ${CMAKE_CURRENT_LIST_DIR}/R7JsonRoot.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog proto-common)

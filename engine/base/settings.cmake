# The user's settings file "ustawienia.json" and the device-name codec of
# "device.json".
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7Settings.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Settings.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog proto-common)

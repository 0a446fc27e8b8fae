# The main window's device list and its actions on whole devices
# (MainWindowDevices.cpp), with the list's pure rules (DeviceList).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DeviceList.h
    ${CMAKE_CURRENT_LIST_DIR}/DeviceList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowDevices.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS r7pdfrender r7utils r7fm r7protmem tracelog)

# The engine's entry (runApp) and start-up, the application object, the
# logging switches of "debug.ini" and the about dialog.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7kengine.h
    ${CMAKE_CURRENT_LIST_DIR}/R7kengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KelApp.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KelApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DebugIni.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DebugIni.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutAppDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/AboutAppDialog.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets Qt5::Sql)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog r7utils r7protmem r7shdata)

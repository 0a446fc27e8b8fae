# The main window and its form (engine/forms/MainWindow.ui).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets)

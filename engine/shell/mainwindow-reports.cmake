# The main window's document viewer entry, and its report, print and listing
# actions (members of MainWindow kept apart from MainWindow.cpp).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowView.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)

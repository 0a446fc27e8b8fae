# The main window's document viewer entry, and its report, print and listing
# actions (members of MainWindow kept apart from MainWindow.cpp).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowView.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DocumentCsv.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentCsv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaleSummary.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleSummary.cpp)
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowPrints.cpp)
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowReports.cpp)

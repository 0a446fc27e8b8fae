# The sale-analysis page of the main window: its query, filter panel and mode switch.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowSale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaleFilter.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleFilter.cpp)

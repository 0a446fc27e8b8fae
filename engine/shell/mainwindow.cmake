# The main window and its form (engine/forms/MainWindow.ui): state rules,
# placement, the lists' statements, models, proxies, delegates and filter.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowDocuments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowRules.h
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.h
    ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelScrollArea.h
    ${CMAKE_CURRENT_LIST_DIR}/PanelScrollArea.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentFilter.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterConditions.h
    ${CMAKE_CURRENT_LIST_DIR}/ListModelHeaders_p.h
    ${CMAKE_CURRENT_LIST_DIR}/DocItemlistModel.h
    ${CMAKE_CURRENT_LIST_DIR}/DocItemlistModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaleItemListModel.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleItemListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentListProxyModel.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentListProxyModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaleListProxyModel.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleListProxyModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForDocType.h
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForDocType.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForVat.h
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForVat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForValue.h
    ${CMAKE_CURRENT_LIST_DIR}/DelegateForValue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemoStyledDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/MemoStyledDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ItemDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ItemDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentItemDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DocumentItemDelegate.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets Qt5::Sql r7devcatalog)
list(APPEND R7KENGINE_PRIVATE_LIBS r7protmem tracelog)
# File-local names shared with another file of the room (kSourceColumns with
# DocumentListProxyModel.cpp; warn and kFolderGone with MainWindowDevices.cpp):
# never in a unity batch.
set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/SaleListProxyModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowReports.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

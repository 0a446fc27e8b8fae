# The settings dialog "Konfiguracja" (form engine/forms/SettingsDialog.ui) and
# the main window's "Ustawienia" action that opens it.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowSettings.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)

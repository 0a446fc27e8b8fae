# The readout dialog and the communication settings dialog (forms in
# engine/forms, step pictures in engine/resources/commdialogs.qrc).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELCommSettingsDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELCommSettingsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReadoutDialog.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Network Qt5::Widgets)

# The small dialogs, the busy dialog, and the list widgets of the filters and
# headers: WaiterDialog, DBErrorDialog, GetSingleTextDialog,
# R7KELReloadQuestionDialog, R7KELHelpDialog, HeadersStates,
# ColoredHeaderView, CheckableCombo (forms in engine/forms, pictures and the
# help page in engine/resources/dialogs.qrc).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DialogPlacement_p.h
    ${CMAKE_CURRENT_LIST_DIR}/DialogScreenFit.h
    ${CMAKE_CURRENT_LIST_DIR}/DialogScreenFit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaiterDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/WaiterDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DBErrorDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/DBErrorDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GetSingleTextDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/GetSingleTextDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReloadQuestionDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELReloadQuestionDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELHelpDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELHelpDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeadersStates.h
    ${CMAKE_CURRENT_LIST_DIR}/HeadersStates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColoredHeaderView.h
    ${CMAKE_CURRENT_LIST_DIR}/ColoredHeaderView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckableCombo.h
    ${CMAKE_CURRENT_LIST_DIR}/CheckableCombo.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets)

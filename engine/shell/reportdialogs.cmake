# The output-format dialog of reports without a range (form in engine/forms,
# pictures in engine/resources/reports.qrc).
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ReportParamsDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportParamsDialog.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets)

# The page scene (and the report lines it draws itself), the image item and
# debug effect, the PDF output, the renderer base, the worker base of every
# report job, and the allocator thresholds the program sets for its pages.
list(APPEND R7PDFRENDER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AllocatorThresholds.h
    ${CMAKE_CURRENT_LIST_DIR}/AllocatorThresholds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonthNames.h
    ${CMAKE_CURRENT_LIST_DIR}/QGraphicsImageItem.h
    ${CMAKE_CURRENT_LIST_DIR}/QGraphicsImageItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7DebugColorizerEffect.h
    ${CMAKE_CURRENT_LIST_DIR}/R7DebugColorizerEffect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AsyncReportsHelper.h
    ${CMAKE_CURRENT_LIST_DIR}/AsyncReportsHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PageScene.h
    ${CMAKE_CURRENT_LIST_DIR}/PageScene.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportLineItem.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportLineItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportLineLayouts.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportLineLayouts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFOutput.h
    ${CMAKE_CURRENT_LIST_DIR}/PDFOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PDFRendererBase.h
    ${CMAKE_CURRENT_LIST_DIR}/PDFRendererBase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AsyncReportsBase.h
    ${CMAKE_CURRENT_LIST_DIR}/AsyncReportsBase.cpp)
list(APPEND R7PDFRENDER_PUBLIC_LIBS Qt5::Gui Qt5::Widgets)
list(APPEND R7PDFRENDER_PRIVATE_LIBS tracelog)

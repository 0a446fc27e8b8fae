# The prompt seam: every message box, file chooser, modal dialog run and opened
# link of the engine goes through R7UserPrompts, so tests can answer them.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7UserPrompts.h
    ${CMAKE_CURRENT_LIST_DIR}/R7UserPrompts.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets)

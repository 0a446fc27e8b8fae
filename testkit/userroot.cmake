# A fresh per-user root (HOME, XDG folders, locale) for child Qt programs.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/UserRoot.cpp)

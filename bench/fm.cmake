r7_add_benchmark(NAME fm_load
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FmLoadBench.cpp
    LIBS r7fm r7devcatalog testkit tracelog Qt5::Core)

if(TARGET r7fm)
    r7_add_benchmark(NAME bench_datepresented SOURCES ${CMAKE_CURRENT_LIST_DIR}/DatePresentedBench.cpp
        LIBS r7fm Qt5::Core)
endif()

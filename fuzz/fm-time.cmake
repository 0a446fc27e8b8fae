if(TARGET r7fm)
    r7_add_fuzz_target(NAME fuzz_datepresented
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/DatePresentedFuzz.cpp
        LIBS r7fm Qt5::Core
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_datepresented)
endif()

# Both configuration reports over any journal documents in a cache archive;
# configreports_seeds writes the corpus from the tests' hand-composed
# documents and their truncations.
r7_add_fuzz_target(NAME fuzz_config_reports
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/configreports_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/ConfigReportsFuzz.h
    LIBS r7kengine testkit
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_config_reports)
target_include_directories(fuzz_config_reports PRIVATE ${PROJECT_SOURCE_DIR}/testkit)
add_executable(configreports_seeds ${CMAKE_CURRENT_LIST_DIR}/ConfigReportsSeeds.cpp)
target_link_libraries(configreports_seeds PRIVATE testkit r7kengine Qt5::Core)
target_include_directories(configreports_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/engine/tests/documents)

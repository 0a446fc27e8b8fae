# Long fiscal memories for report tests, recomputations, benchmarks and seeds.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FmScenarios.cpp)

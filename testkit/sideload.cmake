# Fixtures of the sideloader's and the readout's device-folder tests.
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SideloadFixtures.cpp)

# Signed catalogue files for the signed-JSON loader and the device catalogue.
find_package(KF5Archive REQUIRED)
target_sources(testkit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/catalogue.cpp)
target_link_libraries(testkit PUBLIC KF5::Archive)

r7_add_test(NAME tst_testkit_catalogue
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_testkit_catalogue.cpp
    LIBS testkit
    LABELS testkit)

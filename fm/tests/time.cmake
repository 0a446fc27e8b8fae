# The fiscal time stamp, under two host zones: only Now may depend on the zone.
r7_add_test(NAME tst_datepresented SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_datepresented.cpp
    LIBS r7fm testkit LABELS r7fm)
set_property(TEST tst_datepresented APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw")
add_test(NAME tst_datepresented_utc COMMAND tst_datepresented)
set_tests_properties(tst_datepresented_utc PROPERTIES
    LABELS r7fm
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;R7_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};TZ=UTC")

# Report tests run under two host zones: report text may never depend on the
# computer's time zone. Later areas declare their tests with the same function.
set(R7_REPORT_TEST_LIBS r7onlinereports r7fm r7devcatalog r7utils r7bcdcore testkit tracelog)

function(r7_add_report_test name)
    r7_add_test(NAME ${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${ARGN}
        LIBS ${R7_REPORT_TEST_LIBS}
        LABELS r7onlinereports
        TIMEOUT 120)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/fm/tests)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw;LANG=C.UTF-8;LC_ALL=C.UTF-8")
    add_test(NAME ${name}_utc COMMAND ${name})
    set_tests_properties(${name}_utc PROPERTIES
        LABELS r7onlinereports
        TIMEOUT 120
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;R7_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()

r7_add_report_test(tst_reportparams)
r7_add_report_test(tst_vattab)

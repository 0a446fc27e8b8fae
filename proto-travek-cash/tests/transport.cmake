# Transport and exported-API tests.
cash_test(tst_cashtcp SOURCES tst_cashtcp.cpp LABELS tsan TIMEOUT 180)

function(cash_api_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    r7_add_test(NAME ${name} SOURCES ${ARG_SOURCES}
        LIBS proto-travek-cash testkit
        LABELS proto-travek-cash ${ARG_LABELS}
        TIMEOUT ${ARG_TIMEOUT})
    # The shared helpers include core headers, which include the framework's.
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
        $<TARGET_PROPERTY:proto-common,INTERFACE_INCLUDE_DIRECTORIES>)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${_cash_env}")
endfunction()

cash_api_test(tst_cashrequests SOURCES tst_cashrequests.cpp LABELS tsan)
cash_api_test(tst_cashapi SOURCES tst_cashapi.cpp)
# The barrier is checked on the core's own copy.
target_link_libraries(tst_cashapi PRIVATE proto-travek-cash-core)

cash_api_test(tst_cashenginequery SOURCES tst_cashenginequery.cpp)
add_test(NAME tst_cashenginequery_silent COMMAND tst_cashenginequery silentDevice)
set_tests_properties(tst_cashenginequery_silent PROPERTIES LABELS "proto-travek-cash;slow" TIMEOUT 60
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CASH_SLOW_TESTS=1;TRAVEK_PROTO_LOOPBACK_ONLY=1;${R7_SANITIZER_ENV}")

cash_api_test(tst_cashpeertcp SOURCES tst_cashpeertcp.cpp)

cash_test(tst_cashrs232 SOURCES tst_cashrs232.cpp LIBS proto-common-testsupport LABELS tsan)
cash_test(tst_cashmodem SOURCES tst_cashmodem.cpp LIBS proto-common-testsupport LABELS tsan)

cash_api_test(tst_cashpty SOURCES tst_cashpty.cpp LABELS pty tsan TIMEOUT 120)

# Requests outliving their view and device, in every order.
cash_api_test(tst_cashlifetime SOURCES tst_cashlifetime.cpp LABELS tsan)

# cmake -DNM=nm -DLIBRARY=libr7barcodeengine.so -P CheckBarcodeExports.cmake
# Every exported C++ name belongs to one of the two public classes.
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(cls R7BarcodeEngine::GetBarcodeImage R7BarcodeEngineDescription::R7BarcodeEngineDescription)
    if(NOT symbols MATCHES "${cls}\\(")
        message(FATAL_ERROR "${cls} is not exported")
    endif()
endforeach()
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
    # "address type name"; only global and weak names (upper case, or "u") are
    # visible; the linker's own and the sanitizers' names are not ours.
    if(NOT line MATCHES "^[0-9a-f]+ [A-Zu] (.*)$")
        continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^(_init|_fini|_edata|_end|__bss_start|__odr_asan|__asan|__ubsan|__sanitizer|__sancov)")
        continue()
    endif()
    if(NOT name MATCHES "^(R7BarcodeEngine::|R7BarcodeEngineDescription::|(typeinfo|vtable)( name)? for R7BarcodeEngine)")
        message(FATAL_ERROR "unexpected exported symbol: ${name}")
    endif()
endforeach()

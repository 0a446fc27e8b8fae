# Fails unless the library's dynamic symbols show FSPSession and FSPEntry and
# nothing of the packet, the transports or the other helpers.
execute_process(COMMAND sh -c "nm -D --defined-only '${LIB}' | c++filt"
    OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}")
endif()
foreach(wanted "FSPSession::open_session" "FSPSession::fsp_get_dirlisting" "FSPSession::fsp_transaction_udp"
        "FSPSession::open_session_varnex" "FSPEntry::FSPEntry")
    string(FIND "${syms}" "${wanted}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${wanted} not exported")
    endif()
endforeach()
foreach(hidden "FSPPacket::" "FSPSession::Private" "r7fsp::" "travek_proto::" "DeviceFrame" "LoadSelectedLibrary" "ImportTableItem")
    string(FIND "${syms}" "${hidden}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "internal symbol ${hidden} exported:\n${syms}")
    endif()
endforeach()

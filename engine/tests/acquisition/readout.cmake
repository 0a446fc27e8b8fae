# Tests of the readout against the loopback device. Local times are pinned to
# Poland (document dates), and the FSP client refuses any address outside
# 127.0.0.0/8.
set(_r7_readout_env "TZ=Europe/Warsaw" "TRAVEK_PROTO_LOOPBACK_ONLY=1")

foreach(_t readoutphase2)
    r7_add_test(NAME tst_${_t}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_t}.cpp ${CMAKE_CURRENT_LIST_DIR}/ReadoutRig.h
        LIBS r7kengine testkit r7fsp
        LABELS r7kengine
        TIMEOUT 900)
    target_include_directories(tst_${_t} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    set_property(TEST tst_${_t} APPEND PROPERTY ENVIRONMENT ${_r7_readout_env})
endforeach()

# The device-information query: the library's calls through a recording fake,
# and the real library against a scripted register on 127.0.0.1 only.
r7_add_test(NAME tst_deviceinfoquery
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deviceinfoquery.cpp
    LIBS r7kengine testkit tracelog
    LABELS r7kengine)
set_property(TEST tst_deviceinfoquery APPEND PROPERTY ENVIRONMENT
    "TRAVEK_PROTO_LOOPBACK_ONLY=1" "TRAVEK_LIB_SHARE_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/")

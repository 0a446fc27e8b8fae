# Records, names and the certificate store. Texts and local times must not
# depend on the host: the tests pin the zone and a UTF-8 locale, and the dumps
# run once more under another zone.
foreach(name tst_r7fmrecords tst_r7fmnames tst_r7fmcertificatesdatabase)
    r7_add_test(NAME ${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS r7fm testkit tracelog
        LABELS r7fm
        TIMEOUT 120)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endforeach()

add_test(NAME tst_r7fmrecords_dumps_utc COMMAND tst_r7fmrecords dumps)
set_tests_properties(tst_r7fmrecords_dumps_utc PROPERTIES
    LABELS r7fm TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8")

# Destructors of classes with virtual functions must be virtual, and nothing may
# delete through a base without one.
target_compile_options(r7fm PRIVATE -Wdelete-non-virtual-dtor)

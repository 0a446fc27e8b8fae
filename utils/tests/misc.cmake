# Display texts, the Mazovia codec and the device date-time.
r7_add_test(NAME tst_textutils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_textutils.cpp LIBS r7utils LABELS r7utils)
r7_add_test(NAME tst_travekdatetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_travekdatetime.cpp
    LIBS r7utils testkit LABELS r7utils)
set_property(TEST tst_travekdatetime APPEND PROPERTY ENVIRONMENT "TZ=UTC")

# The host-bound text cipher, checked against openssl.
r7_add_test(NAME tst_qaes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qaes.cpp LIBS r7utils LABELS r7utils)

# Console signals into Qt signals.
r7_add_test(NAME tst_consolesignalhandler SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consolesignalhandler.cpp
    LIBS r7utils LABELS r7utils tsan)

# The crash writer, through a child program that crashes on purpose.
add_executable(crashchild ${CMAKE_CURRENT_LIST_DIR}/crashchild.cpp)
target_link_libraries(crashchild PRIVATE r7utils Threads::Threads)
r7_add_test(NAME tst_dumpgenerator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dumpgenerator.cpp LIBS r7utils LABELS r7utils)
add_dependencies(tst_dumpgenerator crashchild)
set_property(TEST tst_dumpgenerator APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw")

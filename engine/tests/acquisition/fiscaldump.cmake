# Tests of the fiscal dump handler and of the archive tracker that carries it.
r7_add_test(NAME tst_fiscaldumphandler
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fiscaldumphandler.cpp
    LIBS r7kengine testkit
    LABELS r7kengine)
target_include_directories(tst_fiscaldumphandler PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The handler shares the catalogue with a reading thread.
r7_add_test(NAME tst_fiscaldumpcatalogue
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fiscaldumpcatalogue.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan)
target_include_directories(tst_fiscaldumpcatalogue PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The hash sources and chains against an independent python recomputation and openssl.
r7_add_test(NAME tst_fiscaldumporacle
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fiscaldumporacle.cpp
    LIBS r7kengine testkit
    LABELS r7kengine)
target_include_directories(tst_fiscaldumporacle PRIVATE ${CMAKE_CURRENT_LIST_DIR})

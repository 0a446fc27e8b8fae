# Tests of the worker runner.
r7_add_test(NAME tst_workerrunner
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workerrunner.cpp
    LIBS r7kengine
    LABELS r7kengine tsan)
